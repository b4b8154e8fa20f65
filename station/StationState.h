#pragma once
// The station shell's module-level state: settings and the keying device.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include "station/Keyer.h"
#include "station/PttSettings.h"

namespace station {

struct StationSettings {
    char Callsign[15] = {};  // at most 14 characters
    char PortName[5] = {};   // "COM1".."COM4" or "NONE", at most 4
};

struct StationState {
    StationSettings settings;
    PttSettings ptt;
    bool PttPortOpen = false;
    KeyingDevices devices;         // not owned
    std::unique_ptr<Keyer> keyer;  // while PttPortOpen
    // Folder of the settings files; empty: the working folder (station/Config).
    std::string configFolder;
    std::string configFolderRefused;  // why the working folder's settings were not used
    bool keyRequested = false;  // between PttOn and PttOff: a transmission runs
    bool pttLost = false;       // the open device went away; tried again at PttOn
    bool pttTest = false;       // "Test PTT" holds the keying device
    // When the running transmission was keyed, for [ptt] max_minutes.
    std::chrono::steady_clock::time_point keyedSince{};
    int secondsPerMinute = 60;  // a test's seam: the time-out counted in seconds
    bool keyingEnded = false;   // the exit path has released: nothing keys again
    bool lostTold = false;      // a keying failure was told in this transmission
    bool reopenFailed = false;  // the own device did not reopen after a test: say so at Tx ON
    // Keyers closing in the background, oldest first: whether each was Test PTT's.
    std::deque<bool> backgroundCloses;
    bool testOutcomeAwaited = false;  // the Keying page waits for its test's release
    bool testOutcomeKnown = false;
    std::string testOutcome;          // "" released, else what went wrong
};

StationState& Station();
// The open keyer as the fatal-signal handler sees it: set only while open.
std::atomic<Keyer*>& ArmedKeyer();
void ResetStationState();

}  // namespace station
