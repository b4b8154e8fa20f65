#include "station/Ptt.h"

#include <cstring>

#include "station/StationState.h"
#include "platform/Serial.h"
#include "platform/Warning.h"

namespace station {

void SetPttDevice(platform::SerialPort* port) { Station().pttDevice = port; }

void OpenPttPort() {
    StationState& s = Station();
    // The device clears DTR and RTS as part of a successful open.
    if (!s.pttDevice || !s.pttDevice->Open(s.settings.PortName)) {
        platform::ShowWarning(kPttCaption, kPttOpenFailed);
        return;
    }
    s.PttPortOpen = true;
}

void PttOn() {
    StationState& s = Station();
    if (s.PttPortOpen && s.pttDevice) s.pttDevice->SetLines(true);
}

void PttOff() {
    StationState& s = Station();
    if (s.PttPortOpen && s.pttDevice) s.pttDevice->SetLines(false);
}

void ClosePttPort() {
    StationState& s = Station();
    if (!s.PttPortOpen) return;
    s.PttPortOpen = false;
    if (s.pttDevice) s.pttDevice->Close();
}

void ApplyPttPortSetting() {
    // "NONE" closes too: a port left open would go on keying every transmission.
    ClosePttPort();
    if (std::strcmp(Station().settings.PortName, "NONE") != 0) OpenPttPort();
}

}  // namespace station
