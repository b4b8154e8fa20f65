#pragma once
// PTT keying: DTR and RTS of a serial port.

namespace platform {
class SerialPort;
}

namespace station {

inline constexpr const char* kPttCaption = "Orvell Quorrel Program";
inline constexpr const char* kPttOpenFailed = "Cannot open COM Port";

void SetPttDevice(platform::SerialPort* port);  // not owned
// Opens the port named by PortName with both lines off, or warns.
void OpenPttPort();
// Assert / release DTR and RTS; nothing without an open port.
void PttOn();
void PttOff();
// Closes the open port, if any, without touching the lines.
void ClosePttPort();
// After the settings changed: closes the open port, then opens the one named
// by PortName unless it is "NONE".
void ApplyPttPortSetting();

}  // namespace station
