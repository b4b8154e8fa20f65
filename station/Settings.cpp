#include "station/Settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "station/Ptt.h"
#include "station/StationState.h"
#include "platform/Warning.h"
#include "station/Config.h"

namespace station {
namespace {

constexpr const char* kPortNames[] = {"COM1", "COM2", "COM3", "COM4", "NONE"};

// Reads the next white-space separated field into out (cap bytes with the
// terminator; longer fields are cut to fit, the rest is consumed). out may be
// null to skip a field. false when the file ends before a field starts.
bool NextField(std::FILE* f, char* out, std::size_t cap) {
    int c;
    do {
        c = std::getc(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    std::size_t n = 0;
    for (; c != EOF && !std::isspace(c); c = std::getc(f)) {
        if (out && n + 1 < cap) out[n++] = static_cast<char>(c);
    }
    if (out) out[n] = '\0';
    return true;
}

void WarnUnreadable(int err) {
    platform::ShowWarning(kSettingsCaption, std::string("Cannot read Configuration File !\n") + kSettingsFile +
                                                ": " + std::strerror(err));
}

// Reads up to `fields` fields over a copy of the settings; a field the file does
// not supply keeps the value it had. false with errno kept when the file cannot
// be opened or read, and then nothing is changed.
bool ReadFields(StationSettings& settings, int fields) {
    std::FILE* f = std::fopen(ConfigFilePath(kSettingsFile).c_str(), "r");
    if (!f) return false;
    StationSettings read = settings;
    if (NextField(f, read.Callsign, sizeof read.Callsign) && fields > 1 &&
        NextField(f, read.PortName, sizeof read.PortName) && fields > 2) {
        NextField(f, nullptr, 0);
    }
    // A directory of that name opens on Linux but fails on the first read.
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (failed) {
        errno = err ? err : EIO;
        return false;
    }
    settings = read;
    return true;
}

void SetDefaults(StationSettings& s) {
    s.Callsign[0] = '\0';
    std::snprintf(s.PortName, sizeof s.PortName, "%s", "NONE");
}

}  // namespace

bool LoadStationSettings() {
    StationSettings& s = Station().settings;
    errno = 0;
    if (ReadFields(s, 3)) return false;
    int err = errno;
    if (err == ENOENT) {
        platform::ShowWarning(kSettingsCaption,
                              "No Configuration File !\nRun Set Up if you want to\n use program to  Transmit");
    } else {
        WarnUnreadable(err);
    }
    SetDefaults(s);
    return true;
}

void WriteSettingsFile(const std::string& text) {
    MakeConfigFolder();
    std::FILE* f = std::fopen(ConfigFilePath(kSettingsFile).c_str(), "wb");
    if (!f) throw std::runtime_error(std::string("Cannot create ") + kSettingsFile + ": " + std::strerror(errno));
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) throw std::runtime_error(std::string("Cannot write ") + kSettingsFile + ": " + std::strerror(err));
}

void ReadSettingsBack() {
    errno = 0;
    if (!ReadFields(Station().settings, 2)) WarnUnreadable(errno ? errno : EIO);
}

const char* PortNameForItem(int item) { return item >= 0 && item <= 4 ? kPortNames[item] : "NONE"; }

int ItemForPortName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(name, kPortNames[i]) == 0) return i;
    }
    return -1;
}

std::string SettingsFileText(const std::string& boxText, int item) {
    std::string box = boxText.empty() ? std::string("NOCALL ") : boxText;
    const std::string port = PortNameForItem(item);
    box += " " + port + " " + port;
    std::string text;
    text.reserve(box.size() + 8);
    for (std::size_t i = 0; i < box.size(); ++i) {
        // A break that already is CR LF stays one break.
        if (box[i] == '\n' && (i == 0 || box[i - 1] != '\r')) text += '\r';
        text += box[i];
    }
    return text;
}

void ApplySetup(const std::string& boxText, int item) {
    WriteSettingsFile(SettingsFileText(boxText, item));
    ReadSettingsBack();
    ApplyPttPortSetting();
}

}  // namespace station
