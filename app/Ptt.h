#pragma once
// PTT keying: DTR and RTS of a serial port.

namespace platform {
class SerialPort;
}

namespace station {

void SetPttDevice(platform::SerialPort* port);  // not owned
void OpenPttPort();
void PttOn();
void PttOff();
void ClosePttPort();

}  // namespace station
