#pragma once
// The station shell's module-level state: settings and the keying port.
#include <cstddef>
#include <string>

namespace platform {
class SerialPort;
}

namespace station {

struct StationSettings {
    char Callsign[15] = {};  // at most 14 characters
    char PortName[5] = {};   // "COM1".."COM4" or "NONE", at most 4
};

struct StationState {
    StationSettings settings;
    bool PttPortOpen = false;
    platform::SerialPort* pttDevice = nullptr;  // not owned; read by signal handlers
    bool keyRequested = false;  // between PttOn and PttOff: a transmission runs
    bool pttLost = false;       // the open port went away; tried again at PttOn
    // Folder of the settings files; empty: the working folder (station/Config).
    std::string configFolder;
};

StationState& Station();
void ResetStationState();

}  // namespace station
