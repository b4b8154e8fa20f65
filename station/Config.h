#pragma once
// The settings folder and "tamblin.conf", the program's settings beyond the
// callsign and port: one [section] per subject, read and written here only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioSettings.h"

namespace station {

inline constexpr const char* kConfFile = "tamblin.conf";

// ---------------------------------------------------------------- the folder

// Chooses, once at start-up, the folder of HOLVRANE.INI, tamblin.conf and
// ports.conf: `dir` when given; else the working folder when it already holds
// HOLVRANE.INI (a portable station keeps working) and belongs to this user with
// no one else able to write to it; else $XDG_CONFIG_HOME/tamblin or
// ~/.config/tamblin. The folder is made absolute but not created.
void ChooseConfigFolder(const std::string& dir);
// Why a working folder holding HOLVRANE.INI was not chosen ("" when none was
// refused), for the missing-settings warning.
const std::string& ConfigFolderRefused();
// The chosen folder; empty means the working folder (until chosen, and in tests).
const std::string& ConfigFolder();
// A file of the settings folder.
std::string ConfigFilePath(const std::string& name);
// Creates the chosen folder before a file is written into it; throws
// std::runtime_error when it cannot.
void MakeConfigFolder();

// ---------------------------------------------------------------- tamblin.conf

// The values of tamblin.conf as read once; changes are written by Save. A file
// that is missing reads as empty; one that cannot be read, each line that
// cannot be read and any value that is not valid is ignored with one line on
// stderr. The other lines are read as usual.
class Conf {
public:
    // Nothing read yet, for values to be written (tamblin.conf of the folder, or path).
    Conf();
    explicit Conf(std::string path);
    static Conf Load();
    static Conf LoadFrom(const std::string& path);
    const std::string& Path() const { return path_; }

    // Writes the values set or removed since loading whose values differ from
    // the file's, changing only their lines: every other line, comments
    // included, stays as it is. The file is replaced whole (a temporary file
    // and a rename). Creates the folder. A file with a line that cannot be read
    // is left as it is for mending. false, with one line on stderr and the
    // reason in SaveError(), when the file is not written.
    bool Save() const;
    const std::string& SaveError() const { return error_; }

    // What makes a section doubtful: a line in it, or a section line meant for
    // it, that cannot be read, or a key given twice with different values
    // ([ptt] only), or a file that cannot be read. Empty when sound.
    std::vector<std::string> Problems(const std::string& section) const;

    // A whole number in min..max; nothing when absent or not valid.
    std::optional<int> Int(const std::string& section, const std::string& key, int min, int max) const;
    // A text (UTF-8); nothing when absent.
    std::optional<std::string> Text(const std::string& section, const std::string& key) const;

    void SetInt(const std::string& section, const std::string& key, int value);
    void SetText(const std::string& section, const std::string& key, const std::string& value);
    void Remove(const std::string& section, const std::string& key);

private:
    std::string path_;
    std::map<std::string, std::string> values_;  // "section/key" -> value
    std::map<std::string, std::optional<std::string>> changes_;  // nothing: removed
    std::map<std::string, std::vector<std::string>> problems_;
    mutable std::string error_;
};

// ---------------------------------------------------------------- sections

// [receive] and [beacon]: the receive controls and the beacon text, saved at
// exit and restored after the start-up sequence. Each field is present only
// when the file holds a valid value for it.
struct ReceiveSection {
    std::optional<int> speed;        // item of the speed group, 0..3
    std::optional<int> sensitivity;  // waterfall sensitivity slider, 1..100
    std::optional<int> threshold;    // threshold slider, 0..100
    std::optional<int> cursorX;      // waterfall column last clicked, 0..599
    std::optional<std::string> beaconText;
};
ReceiveSection ReadReceiveSection(const Conf& conf);
// Sets every present field; an absent cursor column is removed from the file.
void WriteReceiveSection(Conf& conf, const ReceiveSection& section);

// [audio]: the sound devices, their rate and the cards' clock errors. A value
// that is missing or not valid keeps its default.
platform::AudioSettings ReadAudioSection(const Conf& conf);
void WriteAudioSection(Conf& conf, const platform::AudioSettings& audio);

// [files] recordings: the folder of the receiver's recordings, "~/" standing
// for the home folder; ~/tamblin/recordings when not set.
inline constexpr const char* kDefaultRecordings = "~/tamblin/recordings";
std::string RecordingsSetting(const Conf& conf);
// The setting with "~/" expanded.
std::string RecordingsFolder(const Conf& conf);
void WriteRecordingsSetting(Conf& conf, const std::string& folder);

// [reader] min_confidence, 0..1: characters read below it are unsure. Nothing
// when absent or not valid; the reader's own default applies then.
std::optional<float> ReadMinConfidence(const Conf& conf);
// Written with two decimals.
void WriteMinConfidence(Conf& conf, float value);

// [files] heard: the log of the messages read off the air, "~/" standing for
// the home folder; ~/tamblin/heard.tsv when not set.
inline constexpr const char* kDefaultHeard = "~/tamblin/heard.tsv";
std::string HeardSetting(const Conf& conf);
// The setting with "~/" expanded.
std::string HeardPath(const Conf& conf);
void WriteHeardSetting(Conf& conf, const std::string& path);

}  // namespace station

namespace station {

// [rig] rigctld: the rigctld whose dial frequency is read, "HOST:PORT", or
// "none"; nothing when the key is absent (then the keying rigctld, see
// DialRigctld). "" reads as "none".
std::optional<std::string> ReadRigSection(const Conf& conf);
// nothing: the key is removed (back to the default).
void WriteRigSection(Conf& conf, const std::optional<std::string>& rigctld);

}  // namespace station

namespace station {

// [station] locator and antenna, and [spots]: whether the callsigns heard are
// spotted to PSK Reporter (the operator opts in), where, and how sure each
// character must be. A value that is missing or not valid keeps its default.
inline constexpr const char* kDefaultSpotServer = "report.pskreporter.info:4739";
inline constexpr float kDefaultSpotConfidence = 0.6f;
struct SpotsSection {
    std::string locator;  // Maidenhead, 4 or 6 characters; empty when not set
    std::string antenna;
    bool pskreporter = false;
    std::string server = kDefaultSpotServer;  // HOST:PORT
    float minConfidence = kDefaultSpotConfidence;
};
SpotsSection ReadSpotsSection(const Conf& conf);
void WriteSpotsSection(Conf& conf, const SpotsSection& section);

// A Maidenhead locator of 4 or 6 characters ("FN42", "FN42hn"), any case.
bool IsLocator(const std::string& text);
// "HOST:PORT" or "[IPv6]:PORT", the port 1..65535; false for anything else.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

}  // namespace station
