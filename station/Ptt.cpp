#include "station/Ptt.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/RigControl.h"
#include "platform/Warning.h"
#include "station/StationState.h"

namespace station {
namespace {

// Opens the device of the settings; false (and no box) when it cannot.
bool TryOpen(std::string& error) {
    StationState& s = Station();
    if (s.keyingEnded) return false;
    auto keyer = MakeKeyer(s.ptt, s.settings.PortName, s.devices, s.ptt.maxMinutes * s.secondsPerMinute);
    if (!keyer->Open(error)) return false;
    // After Test PTT or Options OK: a rig found keyed may be our own keying,
    // its release still on the connection closing in the background.
    if (!s.backgroundCloses.empty()) keyer->IgnoreFoundKeyed();
    s.keyer = std::move(keyer);
    ArmedKeyer() = s.keyer.get();
    s.PttPortOpen = true;
    s.pttLost = false;
    return true;
}

// Closes the open keyer; a release it could not confirm is returned (rigctld).
std::string CloseKeyer() {
    StationState& s = Station();
    s.PttPortOpen = false;
    ArmedKeyer() = nullptr;  // the signal handlers see the device gone first
    std::string unconfirmed;
    if (s.keyer) {
        s.keyer->Close();  // rigctld: waits for the release's answer, within its time-out
        std::string failure = s.keyer->TakeFailure();
        if (s.keyer->ReleaseUnconfirmed())
            unconfirmed = kReleaseNotConfirmed + (failure.empty() ? s.keyer->Device() : failure);
    }
    s.keyer.reset();
    return unconfirmed;
}

// Hands the keyer over to close in the background, where the device allows it
// (rigctld), so that the window does not wait for the release's answer.
bool CloseKeyerInBackground(bool fromTest) {
    StationState& s = Station();
    if (!s.keyer || !s.keyer->CloseInBackground()) return false;
    s.PttPortOpen = false;
    ArmedKeyer() = nullptr;
    s.keyer.reset();
    s.backgroundCloses.push_back(fromTest);
    if (fromTest) {
        s.testOutcomeAwaited = true;
        s.testOutcomeKnown = false;
    }
    return true;
}

// The outcomes of background closes that have finished: Test PTT's to the page
// that waits for it, every other unconfirmed release told as a notice.
void TakeBackgroundCloses() {
    StationState& s = Station();
    std::string unconfirmed, failure;
    while (!s.backgroundCloses.empty() && s.devices.rig && s.devices.rig->TakeClosed(unconfirmed, failure)) {
        const bool fromTest = s.backgroundCloses.front();
        s.backgroundCloses.pop_front();
        std::string text = unconfirmed.empty() ? std::string()
                                               : kReleaseNotConfirmed + ("rigctld at " + unconfirmed);
        // A test is keyed and released for certain only when both were
        // accepted: a refused "T 1" keyed nothing.
        if (fromTest && text.empty() && !failure.empty()) text = "rigctld at " + failure;
        if (fromTest && s.testOutcomeAwaited) {
            s.testOutcomeAwaited = false;
            s.testOutcomeKnown = true;
            s.testOutcome = text;
        } else if (!text.empty()) {
            platform::ShowNotice(kPttLostCaption, "PTT " + text);
        }
    }
}

// Closes the keyer and says so at once when its release was not confirmed;
// the keying guard goes on sending it.
void CloseKeyerAndTell() {
    const std::string unconfirmed = CloseKeyer();
    if (!unconfirmed.empty()) platform::ShowNotice(kPttLostCaption, "PTT " + unconfirmed);
}

// The device refused a change because it has gone: close it and say so, once;
// the next PttOn tries again.
void DeviceLost() {
    StationState& s = Station();
    std::string device = s.keyer->Device();
    if (device.empty()) device = s.settings.PortName;
    CloseKeyer();
    s.pttLost = true;
    // Not a box that waits: Tx OFF stays usable behind it.
    platform::ShowNotice(kPttLostCaption, kPttLost + device);
}

// The keying guard has gone (killed, crashed): said at once, and a new one is
// started before anything is keyed again. false when none could be started:
// the device is then released and closed, and the next Tx ON tries again.
bool GuardStands() {
    StationState& s = Station();
    if (!s.PttPortOpen || !s.keyer || !s.keyer->GuardEnded()) return true;
    std::string error;
    if (s.keyer->RestartGuard(error)) {
        platform::ShowNotice(kPttLostCaption, std::string(kGuardEnded) + "\nA new one was started.");
        return true;
    }
    (void)s.keyer->Key(false);
    CloseKeyer();
    s.pttLost = true;
    platform::ShowNotice(kPttLostCaption, std::string(kGuardEnded) + "\nNothing is keyed: " + error);
    return false;
}

void Key(bool on) {
    StationState& s = Station();
    if (on && s.keyingEnded) return;
    if (s.PttPortOpen && s.keyer && !s.keyer->Key(on)) DeviceLost();
}

// After a test: the station's own device again. The test's one result is the
// only message; a device that cannot be opened now is tried again, and
// reported, at the next Tx ON.
void ReopenOwnKeyer() {
    if (!PttConfigured()) return;
    std::string error;
    if (!TryOpen(error)) {
        Station().pttLost = true;
        Station().reopenFailed = true;
    }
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
    if (Station().keyingEnded) return;
    Station().pttLost = false;
    std::string error;
    if (!TryOpen(error))
        platform::ShowWarning(kPttCaption, error.empty() ? std::string(kPttOpenFailed)
                                                         : std::string(kPttOpenFailed) + "\n" + error);
}

void PttOn() {
    StationState& s = Station();
    if (!s.keyRequested) s.keyedSince = std::chrono::steady_clock::now();
    s.keyRequested = true;
    s.lostTold = false;
    // A device that went away is tried again, quietly: it was reported when lost.
    std::string error;
    if (s.pttLost && !s.PttPortOpen && !TryOpen(error) && s.reopenFailed) {
        s.reopenFailed = false;
        platform::ShowNotice(kPttCaption, error.empty() ? std::string(kPttOpenFailed)
                                                        : std::string(kPttOpenFailed) + "\n" + error);
    }
    if (!GuardStands()) return;
    Key(true);
}

void PttOff() {
    Station().keyRequested = false;
    Key(false);
}

void ClosePttPort(bool inBackground) {
    StationState& s = Station();
    // Whatever state it is in (a test, a device found gone): never left open.
    if (!s.keyer) {
        s.PttPortOpen = false;
        return;
    }
    // Released before the close: nothing would be left to release it.
    (void)s.keyer->Key(false);
    if (inBackground && CloseKeyerInBackground(false)) return;
    CloseKeyerAndTell();
}

void EndKeying() {
    StationState& s = Station();
    s.keyingEnded = true;
    s.pttTest = false;
    ClosePttPort();
}

void ApplyPttPortSetting() {
    // "NONE" closes too: a device left open would go on keying every transmission.
    ClosePttPort(true);
    Station().pttLost = false;
    if (PttConfigured()) {
        OpenPttPort();
        // Setup OK during a transmission: the new device carries it on.
        if (Station().keyRequested) Key(true);
    }
}

void CheckPttFailure() {
    StationState& s = Station();
    TakeBackgroundCloses();
    if (!s.pttTest && !GuardStands()) return;
    if (!s.PttPortOpen || !s.keyer || s.pttTest) return;  // a test reports its own
    // Not a box that waits: the operator may end it with Tx ON, then Tx OFF.
    if (const std::string keyed = s.keyer->TakeFoundKeyed(); !keyed.empty())
        platform::ShowNotice(kPttLostCaption, "PTT: " + keyed);
    std::string failure = s.keyer->TakeFailure();
    if (failure.empty()) return;
    if (!s.keyRequested) {
        // Out of a transmission: a release that was not acknowledged. Told at
        // once; the next Tx OFF and the exit send it again.
        platform::ShowNotice(kPttLostCaption, std::string("PTT ") + kReleaseNotConfirmed + failure);
        return;
    }
    // Once per transmission: the rig may have taken a late "on", so release it
    // (Tx OFF and the exit send the release again while it is unconfirmed) and
    // say so in a notice that does not wait: Tx OFF stays usable behind it.
    if (std::exchange(s.lostTold, true)) return;
    (void)s.keyer->Key(false);
    platform::ShowNotice(kPttLostCaption, kPttLost + failure);
}

int TransmitTimeUp() {
    const StationState& s = Station();
    if (!s.keyRequested || s.ptt.maxMinutes <= 0) return 0;
    const auto limit = std::chrono::seconds(static_cast<long long>(s.ptt.maxMinutes) * s.secondsPerMinute);
    return std::chrono::steady_clock::now() - s.keyedSince >= limit ? s.ptt.maxMinutes : 0;
}

std::string TransmitTimeUpText(int minutes) {
    return "Transmission ended after " + std::to_string(minutes) + " minutes ([ptt] max_minutes)";
}

std::string StartPttTest(const PttSettings& settings) {
    StationState& s = Station();
    EndPttTest();
    ClosePttPort(true);
    const PttSettings own = s.ptt;
    s.ptt = settings;
    std::string error;
    bool opened = TryOpen(error);
    s.ptt = own;
    if (!opened) {
        if (error.empty()) error = kPttOpenFailed;
        ReopenOwnKeyer();
        return error;
    }
    s.pttTest = true;
    if (!s.keyer->Key(true)) {
        // Ends as Cancel does: released, closed, the station's own device back.
        const std::string lost = kPttLost + s.keyer->Device();
        EndPttTest();
        return lost;
    }
    return {};
}

std::string EndPttTest() {
    StationState& s = Station();
    if (!s.pttTest) return {};
    s.pttTest = false;
    if (!s.PttPortOpen || !s.keyer) return {};  // closed meanwhile: the program is ending
    std::string failure;
    if (!s.keyer->Key(false)) failure = kPttLost + s.keyer->Device();
    if (!failure.empty() || !CloseKeyerInBackground(true)) {
        const std::string unconfirmed = CloseKeyer();
        if (!unconfirmed.empty()) failure = unconfirmed;
    }
    ReopenOwnKeyer();
    return failure;
}

bool PttTestReleasePending() { return Station().testOutcomeAwaited; }

bool TakePttTestOutcome(std::string& failure) {
    TakeBackgroundCloses();
    StationState& s = Station();
    if (!s.testOutcomeKnown) return false;
    s.testOutcomeKnown = false;
    failure = std::exchange(s.testOutcome, {});
    return true;
}

void AbandonPttTestOutcome() {
    StationState& s = Station();
    s.testOutcomeAwaited = false;
    // Known already but not yet shown: it must not be lost.
    if (std::exchange(s.testOutcomeKnown, false) && !s.testOutcome.empty())
        platform::ShowNotice(kPttLostCaption, "PTT " + std::exchange(s.testOutcome, {}));
}

void AwaitReleaseBeforeStop() {
    StationState& s = Station();
    if (s.PttPortOpen && s.keyer) s.keyer->AwaitRelease();
}

void ReleaseKeyingFromSignal() noexcept {
    if (Keyer* k = ArmedKeyer().load()) k->ReleaseFromSignal();
}

}  // namespace station
