#include "station/Ptt.h"

#include <cstring>
#include <string>

#include "platform/Warning.h"
#include "station/StationState.h"

namespace station {

void SetPttDevice(platform::SerialPort* port) { Station().devices.serial = port; }

void SetKeyingDevices(const KeyingDevices& devices) { Station().devices = devices; }

bool PttConfigured() {
    const StationState& s = Station();
    if (s.ptt.method == PttMethod::None) return false;
    return s.ptt.method != PttMethod::Serial || std::strcmp(s.settings.PortName, "NONE") != 0;
}

void OpenPttPort() {
    StationState& s = Station();
    auto keyer = MakeKeyer(s.ptt, s.settings.PortName, s.devices);
    std::string error;
    if (!keyer->Open(error)) {
        platform::ShowWarning(kPttCaption, error.empty() ? std::string(kPttOpenFailed)
                                                         : std::string(kPttOpenFailed) + "\n" + error);
        return;
    }
    s.keyer = std::move(keyer);
    ArmedKeyer() = s.keyer.get();
    s.PttPortOpen = true;
}

void PttOn() {
    StationState& s = Station();
    if (s.PttPortOpen && s.keyer) s.keyer->Key(true);
}

void PttOff() {
    StationState& s = Station();
    if (s.PttPortOpen && s.keyer) s.keyer->Key(false);
}

void ClosePttPort() {
    StationState& s = Station();
    if (!s.PttPortOpen) return;
    s.PttPortOpen = false;
    ArmedKeyer() = nullptr;
    if (s.keyer) s.keyer->Close();
    s.keyer.reset();
}

void ApplyPttPortSetting() {
    // "NONE" closes too: a device left open would go on keying every transmission.
    ClosePttPort();
    if (PttConfigured()) OpenPttPort();
}

void CheckPttFailure() {
    StationState& s = Station();
    if (!s.PttPortOpen || !s.keyer) return;
    std::string failure = s.keyer->TakeFailure();
    if (failure.empty()) return;
    // The rig may have taken a late "on": release it before the box waits.
    s.keyer->Key(false);
    platform::ShowWarning(kPttCaption, std::string(kPttLost) + "\n" + failure);
}

void ReleasePttFromSignal() noexcept {
    if (Keyer* k = ArmedKeyer().load()) k->ReleaseFromSignal();
}

}  // namespace station
