#include "app/Ptt.h"
#include "app/StationState.h"
// Placeholder until PTT keying lands.
namespace station {
void SetPttDevice(platform::SerialPort* port) { Station().pttDevice = port; }
void OpenPttPort() {}
void PttOn() {}
void PttOff() {}
void ClosePttPort() {}
}  // namespace station
