#pragma once
// PTT keying: DTR and RTS of a serial port.

namespace platform {
class SerialPort;
}

namespace station {

inline constexpr const char* kPttCaption = "Orvell Quorrel Program";
inline constexpr const char* kPttOpenFailed = "Cannot open COM Port";
inline constexpr const char* kPttLostCaption = "Orvell Tamblin Program";
inline constexpr const char* kPttLost = "PTT port lost: ";

void SetPttDevice(platform::SerialPort* port);  // not owned
// Opens the port named by PortName with both lines off, or warns.
void OpenPttPort();
// Assert / release DTR and RTS; nothing without an open port. A port found gone
// is closed and reported once ("PTT port lost: <device>"); the next PttOn tries
// to open it again.
void PttOn();
void PttOff();
// Releases the lines of the open port, if any, then closes it.
void ClosePttPort();
// After the settings changed: releases and closes the open port, then opens the
// one named by PortName unless it is "NONE", and keys it when a transmission is
// running.
void ApplyPttPortSetting();

// The one emergency release: clears the keying lines with async-signal-safe
// calls only. Called from the atexit handler and from signal handlers, where
// nothing else may run; the normal paths use PttOff.
void ReleaseKeyingFromSignal() noexcept;

}  // namespace station
