#pragma once
// The command line, read before the window (and the display) is opened.
#include <optional>
#include <string>
#include <vector>

#include "app/Headless.h"

namespace app {

struct CommandLine {
    std::string configDir;        // --config-dir DIR, empty when not given
    std::string replayFile;       // --replay FILE: fed into the receiver after start-up
    bool listDevices = false;     // --list-devices: print the sound devices and end
    bool headless = false;        // --headless: the receiver without a window
    HeadlessOptions headlessOptions;
    std::optional<int> exitCode;  // set: print out and err, then end with this code
    std::string out;              // for stdout
    std::string err;              // for stderr
};

// --help and --version print and end with 0; an unknown option, a missing or
// empty value, or any other argument prints the problem and the usage on stderr
// and ends with 2.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace app
