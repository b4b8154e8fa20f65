#pragma once
// PTT keying by the method of the [ptt] settings: a serial port's DTR and/or
// RTS, rigctld, a CM108 GPIO, or none.
#include "station/Keyer.h"

namespace platform {
class SerialPort;
}

namespace station {

inline constexpr const char* kPttCaption = "Orvell Quorrel Program";
inline constexpr const char* kPttOpenFailed = "Cannot open COM Port";
inline constexpr const char* kPttLost = "PTT port lost";

void SetPttDevice(platform::SerialPort* port);  // not owned
void SetKeyingDevices(const KeyingDevices& devices);
// Whether the settings ask for a keying device at all: not for method "none",
// nor for a serial port named "NONE".
bool PttConfigured();
// Opens the keying device of the settings, released, or warns.
void OpenPttPort();
// Key / release; nothing without an open device.
void PttOn();
void PttOff();
// Closes the open device, if any, without touching the keying.
void ClosePttPort();
// After the settings changed: closes the open device, then opens the one the
// settings name, if any.
void ApplyPttPortSetting();
// Called from the window's timers: a keying failure noticed since the last call
// is released and then warned about, once per transmission; the transmission
// goes on unkeyed.
void CheckPttFailure();
// For the fatal-signal handler: releases the open device with one system call.
// Async-signal-safe.
void ReleasePttFromSignal() noexcept;

}  // namespace station
