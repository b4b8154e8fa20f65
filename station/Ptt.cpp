#include "station/Ptt.h"

#include <atomic>
#include <cstring>
#include <string>

#include "station/StationState.h"
#include "platform/Serial.h"
#include "platform/Warning.h"

namespace station {
namespace {

// Opens the port named by PortName; false (and no box) when it cannot.
bool TryOpen() {
    StationState& s = Station();
    // The device clears DTR and RTS as part of a successful open.
    if (!s.pttDevice || !s.pttDevice->Open(s.settings.PortName)) return false;
    s.PttPortOpen = true;
    s.pttLost = false;
    return true;
}

// The device refused a line change because it has gone: close it and say so,
// once; the next PttOn tries again.
void PortLost() {
    StationState& s = Station();
    std::string device = s.pttDevice->Device();
    if (device.empty()) device = s.settings.PortName;
    s.PttPortOpen = false;
    s.pttDevice->Close();
    s.pttLost = true;
    platform::ShowWarning(kPttLostCaption, kPttLost + device);
}

void SetLines(bool on) {
    StationState& s = Station();
    if (s.PttPortOpen && s.pttDevice && !s.pttDevice->SetLines(on)) PortLost();
}

}  // namespace

void SetPttDevice(platform::SerialPort* port) {
    // Read by the signal handlers.
    std::atomic_ref<platform::SerialPort*>(Station().pttDevice).store(port);
}

void OpenPttPort() {
    Station().pttLost = false;
    if (!TryOpen()) platform::ShowWarning(kPttCaption, kPttOpenFailed);
}

void PttOn() {
    StationState& s = Station();
    s.keyRequested = true;
    // A port that went away is tried again, quietly: it was reported when lost.
    if (s.pttLost && !s.PttPortOpen) TryOpen();
    SetLines(true);
}

void PttOff() {
    Station().keyRequested = false;
    SetLines(false);
}

void ClosePttPort() {
    StationState& s = Station();
    if (!s.PttPortOpen) return;
    // Released before the close: with hang-up-on-close off the lines would stay
    // set with nothing left to clear them.
    if (s.pttDevice) (void)s.pttDevice->SetLines(false);
    s.PttPortOpen = false;
    if (s.pttDevice) s.pttDevice->Close();
}

void ApplyPttPortSetting() {
    // "NONE" closes too: a port left open would go on keying every transmission.
    ClosePttPort();
    Station().pttLost = false;
    if (std::strcmp(Station().settings.PortName, "NONE") != 0) {
        OpenPttPort();
        // Setup OK during a transmission: the new port carries it on.
        if (Station().keyRequested) SetLines(true);
    }
}

void ReleaseKeyingFromSignal() noexcept {
    platform::SerialPort* port = std::atomic_ref<platform::SerialPort*>(Station().pttDevice).load();
    if (port) port->ReleaseFromSignal();
}

}  // namespace station
