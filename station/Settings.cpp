#include "station/Settings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "station/Ptt.h"
#include "station/StationState.h"
#include "platform/SmallFile.h"
#include "platform/Warning.h"
#include "platform/WholeFile.h"
#include "station/Config.h"
#include "station/ConfProblem.h"

namespace station {
namespace {

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4", "NONE"};

// The first `n` white-space separated fields of the text.
std::vector<std::string> Fields(const std::string& text, std::size_t n) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (out.size() < n) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i == text.size()) break;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

void WarnUnreadable(const std::string& reason) {
    platform::ShowWarning(kSettingsCaption, std::string("Cannot read Configuration File !\n") + kSettingsFile +
                                                ": " + reason);
}

// Reads the callsign and the port over the settings. A callsign the file does
// not supply keeps its value; so does the port after Setup OK, while at start-up
// a missing port is "NONE". A port name that is none of the five is "NONE" too,
// with one line on stderr: a longer name such as "COM12" must not become COM1.
// false when the file cannot be read, and then nothing is changed.
bool ReadFields(StationSettings& settings, bool startUp, platform::SmallFile& file) {
    file = platform::ReadSmallFile(ConfigFilePath(kSettingsFile));
    if (!file.ok) return false;
    const std::vector<std::string> fields = Fields(file.text, 2);
    if (fields.size() > 0) std::snprintf(settings.Callsign, sizeof settings.Callsign, "%s", fields[0].c_str());
    if (fields.size() > 1) {
        const std::string& port = fields[1];
        if (ItemForPortName(port.c_str()) < 0) {
            Complain(kSettingsFile, "port \"" + port + "\" is not COM1 to COM4 or NONE; using NONE");
            std::snprintf(settings.PortName, sizeof settings.PortName, "%s", "NONE");
        } else {
            std::snprintf(settings.PortName, sizeof settings.PortName, "%s", port.c_str());
        }
    } else if (startUp) {
        std::snprintf(settings.PortName, sizeof settings.PortName, "%s", "NONE");
    }
    return true;
}

void SetDefaults(StationSettings& s) {
    s.Callsign[0] = '\0';
    std::snprintf(s.PortName, sizeof s.PortName, "%s", "NONE");
}

}  // namespace

bool LoadStationSettings() {
    StationSettings& s = Station().settings;
    platform::SmallFile file;
    if (ReadFields(s, true, file)) return false;
    if (file.missing) {
        std::string text = "No Configuration File !\nRun Set Up if you want to\n use program to  Transmit";
        if (!ConfigFolderRefused().empty()) text += "\n\n" + ConfigFolderRefused();
        platform::ShowWarning(kSettingsCaption, text);
    } else {
        WarnUnreadable(file.reason);
    }
    SetDefaults(s);
    return true;
}

void WriteSettingsFile(const std::string& text) {
    MakeConfigFolder();
    // Whole or not at all: a full disk keeps the settings that were there, and a
    // FIFO or a link under the name is replaced, never opened.
    std::string reason;
    if (!platform::ReplaceWholeFile(ConfigFilePath(kSettingsFile), text, reason))
        throw std::runtime_error(std::string("Cannot write ") + kSettingsFile + ": " + reason);
}

void ReadSettingsBack() {
    platform::SmallFile file;
    if (!ReadFields(Station().settings, false, file)) WarnUnreadable(file.reason);
}

const char* PortNameForItem(int item) { return item >= 0 && item <= 4 ? kPortNames[item] : "NONE"; }

int ItemForPortName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(name, kPortNames[i]) == 0) return i;
    }
    return -1;
}

std::string SetupCallsign(const std::string& boxText) {
    std::string call;
    for (char c : boxText)
        if (!std::isspace(static_cast<unsigned char>(c))) call += c;
    return call;
}

std::string SettingsFileText(const std::string& boxText, int item) {
    // Blanks and line breaks would split the callsign into fields, and the
    // second would be read back as the port.
    std::string call = SetupCallsign(boxText);
    if (call.empty()) call = "NOCALL ";
    const std::string port = PortNameForItem(item);
    return call + " " + port + " " + port;
}

void ApplySetup(const std::string& boxText, int item) {
    WriteSettingsFile(SettingsFileText(boxText, item));
    ReadSettingsBack();
    // The SetUp port is the serial method's alone: a rig keyed through rigctld
    // or a CM108 is left as it is, keyed through a transmission.
    if (Station().ptt.method == PttMethod::Serial) ApplyPttPortSetting();
}

}  // namespace station
