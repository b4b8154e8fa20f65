#pragma once
// PTT keying by the method of the [ptt] settings: a serial port's DTR and/or
// RTS, rigctld, a CM108 GPIO, or none.
#include <string>

#include "station/Keyer.h"
#include "station/PttSettings.h"

namespace platform {
class SerialPort;
}

namespace station {

inline constexpr const char* kPttCaption = "Orvell Quorrel Program";
inline constexpr const char* kPttOpenFailed = "Cannot open COM Port";
inline constexpr const char* kPttLostCaption = "Orvell Tamblin Program";
inline constexpr const char* kPttLost = "PTT port lost: ";
// rigctld did not acknowledge a release in time: "PTT release not confirmed: ..."
// in a notice, "PTT test failed: release not confirmed: ..." after Test PTT.
inline constexpr const char* kReleaseNotConfirmed = "release not confirmed: ";
// The keying guard went away (rigctld, CM108): told in a notice, and a new one
// is started before the next key-up; without one nothing is keyed.
inline constexpr const char* kGuardEnded = "PTT guard ended";

void SetPttDevice(platform::SerialPort* port);  // not owned
void SetKeyingDevices(const KeyingDevices& devices);
// Whether the settings ask for a keying device at all: not for method "none",
// nor for a serial port named "NONE".
bool PttConfigured();
// Opens the keying device of the settings, released, or warns ("Cannot open COM
// Port", naming the device when it is not a serial port).
void OpenPttPort();
// Key / release; nothing without an open device. A device found gone is closed
// and reported once ("PTT port lost: <device>"); the next PttOn tries to open
// it again. PttOn keys only with a keying guard standing (rigctld, CM108): one
// found gone is told ("PTT guard ended") and replaced first.
void PttOn();
void PttOff();
// Releases the open device, if any, then closes it. In the background, a
// release that cannot be confirmed is told later as a notice (rigctld).
void ClosePttPort(bool inBackground = false);
// The program is ending: releases and closes the device, and from then on no
// call here opens or keys one again.
void EndKeying();
// After the settings changed: releases and closes the open device, then opens
// the one the settings name, if any, and keys it when a transmission is running.
void ApplyPttPortSetting();
// Called from the window's timers: a keying failure noticed since the last call
// (rigctld answers in the background) is released, then reported, once per
// transmission; the transmission goes on unkeyed. A keying guard that has gone
// is told, and replaced (see PttOn).
void CheckPttFailure();

// The transmit time-out ([ptt] max_minutes, 0 = off): the minutes when the
// running transmission has lasted that long, which must then end as Tx OFF
// ends it; 0 otherwise.
int TransmitTimeUp();
inline constexpr const char* kTransmitTimeUpCaption = "Orvell Tamblin Program";
// "Transmission ended after (n) minutes ([ptt] max_minutes)"
std::string TransmitTimeUpText(int minutes);

// "Test PTT": keys the device of `settings` in place of the station's own one.
// "" when keyed, else the error (and the station's own device is open again).
std::string StartPttTest(const PttSettings& settings);
// Releases and closes the tested device, then opens the station's own one
// again. "" or the failure noticed meanwhile. Nothing when the test was ended
// already (the program closing releases it as any keying).
std::string EndPttTest();

// After EndPttTest: the test's release is still awaiting its answer
// (rigctld). TakePttTestOutcome then tells, once, whether it was confirmed:
// true with `failure` "" or "release not confirmed: ...". A page that stops
// waiting calls AbandonPttTestOutcome, and the outcome comes as a notice.
bool PttTestReleasePending();
bool TakePttTestOutcome(std::string& failure);
void AbandonPttTestOutcome();

// The program is about to stop (Ctrl+Z), its transmission ended: key-ups not
// yet sent are dropped, and the release's acknowledgement awaited (rigctld,
// within its time-out), so that the stopped program leaves the rig released.
void AwaitReleaseBeforeStop();

// The one emergency release: releases the open device with async-signal-safe
// calls only. Called from the atexit handler and from signal handlers, where
// nothing else may run; the normal paths use PttOff.
void ReleaseKeyingFromSignal() noexcept;

}  // namespace station
