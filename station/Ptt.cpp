#include "station/Ptt.h"

#include <cstring>
#include <string>

#include "platform/Warning.h"
#include "station/StationState.h"

namespace station {
namespace {

// Opens the device of the settings; false (and no box) when it cannot.
bool TryOpen(std::string& error) {
    StationState& s = Station();
    auto keyer = MakeKeyer(s.ptt, s.settings.PortName, s.devices);
    if (!keyer->Open(error)) return false;
    s.keyer = std::move(keyer);
    ArmedKeyer() = s.keyer.get();
    s.PttPortOpen = true;
    s.pttLost = false;
    return true;
}

void CloseKeyer() {
    StationState& s = Station();
    s.PttPortOpen = false;
    ArmedKeyer() = nullptr;  // the signal handlers see the device gone first
    if (s.keyer) s.keyer->Close();
    s.keyer.reset();
}

// The device refused a change because it has gone: close it and say so, once;
// the next PttOn tries again.
void DeviceLost() {
    StationState& s = Station();
    std::string device = s.keyer->Device();
    if (device.empty()) device = s.settings.PortName;
    CloseKeyer();
    s.pttLost = true;
    platform::ShowWarning(kPttLostCaption, kPttLost + device);
}

void Key(bool on) {
    StationState& s = Station();
    if (s.PttPortOpen && s.keyer && !s.keyer->Key(on)) DeviceLost();
}

}  // namespace

void SetPttDevice(platform::SerialPort* port) { Station().devices.serial = port; }

void SetKeyingDevices(const KeyingDevices& devices) { Station().devices = devices; }

bool PttConfigured() {
    const StationState& s = Station();
    if (s.ptt.method == PttMethod::None) return false;
    return s.ptt.method != PttMethod::Serial || std::strcmp(s.settings.PortName, "NONE") != 0;
}

void OpenPttPort() {
    Station().pttLost = false;
    std::string error;
    if (!TryOpen(error))
        platform::ShowWarning(kPttCaption, error.empty() ? std::string(kPttOpenFailed)
                                                         : std::string(kPttOpenFailed) + "\n" + error);
}

void PttOn() {
    StationState& s = Station();
    s.keyRequested = true;
    // A device that went away is tried again, quietly: it was reported when lost.
    std::string error;
    if (s.pttLost && !s.PttPortOpen) TryOpen(error);
    Key(true);
}

void PttOff() {
    Station().keyRequested = false;
    Key(false);
}

void ClosePttPort() {
    StationState& s = Station();
    if (!s.PttPortOpen) return;
    // Released before the close: nothing would be left to release it.
    if (s.keyer) (void)s.keyer->Key(false);
    CloseKeyer();
}

void ApplyPttPortSetting() {
    // "NONE" closes too: a device left open would go on keying every transmission.
    ClosePttPort();
    Station().pttLost = false;
    if (PttConfigured()) {
        OpenPttPort();
        // Setup OK during a transmission: the new device carries it on.
        if (Station().keyRequested) Key(true);
    }
}

void CheckPttFailure() {
    StationState& s = Station();
    if (!s.PttPortOpen || !s.keyer || s.pttTest) return;  // a test reports its own
    std::string failure = s.keyer->TakeFailure();
    if (failure.empty()) return;
    // The rig may have taken a late "on": release it before the box waits.
    (void)s.keyer->Key(false);
    platform::ShowWarning(kPttLostCaption, kPttLost + failure);
}

std::string StartPttTest(const PttSettings& settings) {
    StationState& s = Station();
    EndPttTest();
    ClosePttPort();
    const PttSettings own = s.ptt;
    s.ptt = settings;
    std::string error;
    bool opened = TryOpen(error);
    s.ptt = own;
    if (!opened) {
        if (error.empty()) error = kPttOpenFailed;
        if (PttConfigured()) OpenPttPort();
        return error;
    }
    s.pttTest = true;
    if (!s.keyer->Key(true)) return kPttLost + s.keyer->Device();
    return {};
}

std::string EndPttTest() {
    StationState& s = Station();
    if (!s.pttTest) return {};
    s.pttTest = false;
    if (!s.PttPortOpen || !s.keyer) return {};  // closed meanwhile: the program is ending
    std::string failure;
    if (!s.keyer->Key(false)) failure = kPttLost + s.keyer->Device();
    s.PttPortOpen = false;
    ArmedKeyer() = nullptr;
    s.keyer->Close();  // rigctld: waits at most a second for the release's answer
    std::string late = s.keyer->TakeFailure();
    if (failure.empty()) failure = late;
    s.keyer.reset();
    if (PttConfigured()) OpenPttPort();
    return failure;
}

void ReleaseKeyingFromSignal() noexcept {
    if (Keyer* k = ArmedKeyer().load()) k->ReleaseFromSignal();
}

}  // namespace station
