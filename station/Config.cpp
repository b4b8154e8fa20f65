#include "station/Config.h"

#include <pwd.h>
#include <unistd.h>

#include <QSettings>
#include <QStringList>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "station/Settings.h"
#include "station/StationState.h"

namespace fs = std::filesystem;

namespace station {
namespace {

std::string Join(const std::string& section, const std::string& key) { return section + "/" + key; }

void Complain(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "tamblin: %s: %s\n", path.c_str(), what.c_str());
}

// An absolute folder from the environment, or nothing.
std::optional<fs::path> AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;
    return fs::path(v);
}

std::optional<fs::path> HomeFolder() {
    if (auto home = AbsoluteEnv("HOME")) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
    return std::nullopt;
}

// Any entry of that name counts, so that an unreadable HOLVRANE.INI is still
// the one warned about.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

void ChooseConfigFolder(const std::string& dir) {
    std::string& folder = Station().configFolder;
    std::error_code ec;
    if (!dir.empty()) {
        fs::path p = fs::absolute(dir, ec);
        folder = (ec ? fs::path(dir) : p).lexically_normal().string();
    } else if (Exists(kSettingsFile)) {
        folder = fs::current_path(ec).string();
    } else if (auto xdg = AbsoluteEnv("XDG_CONFIG_HOME")) {
        folder = (*xdg / "tamblin").string();
    } else if (auto home = HomeFolder()) {
        folder = (*home / ".config" / "tamblin").string();
    } else {
        folder = fs::current_path(ec).string();
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
}

const std::string& ConfigFolder() { return Station().configFolder; }

std::string ConfigFilePath(const std::string& name) {
    const std::string& folder = ConfigFolder();
    if (folder.empty()) return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void MakeConfigFolder() {
    const std::string& folder = ConfigFolder();
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    fs::create_directories(folder, ec);
    std::error_code again;
    if (ec && !fs::is_directory(folder, again)) throw std::runtime_error("Cannot create " + folder + ": " + ec.message());
}

// ---------------------------------------------------------------- tamblin.conf

Conf::Conf() : path_(ConfigFilePath(kConfFile)) {}

Conf::Conf(std::string path) : path_(std::move(path)) {}

Conf Conf::Load() { return LoadFrom(ConfigFilePath(kConfFile)); }

Conf Conf::LoadFrom(const std::string& path) {
    Conf conf(path);
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return conf;
    // A directory or a pipe in its place would fail or block the start.
    if (!fs::is_regular_file(st)) {
        Complain(path, "not a regular file, ignored");
        return conf;
    }
    // Qt parses a file once per process and hands later readers its cached
    // keys with no error: a file found damaged stays damaged until it changes.
    static std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>> damaged;
    const auto stamp = std::make_pair(fs::last_write_time(path, ec), fs::file_size(path, ec));
    auto known = damaged.find(path);
    if (known != damaged.end() && known->second == stamp) {
        Complain(path, "cannot be parsed, ignored");
        return conf;
    }
    QSettings s(QString::fromStdString(path), QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        if (s.status() == QSettings::FormatError) damaged[path] = stamp;
        Complain(path, s.status() == QSettings::FormatError ? "cannot be parsed, ignored" : "cannot be read, ignored");
        return conf;
    }
    damaged.erase(path);
    for (const QString& key : s.allKeys()) {
        QVariant v = s.value(key);
        // An unquoted value with commas reads as a list.
        QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(", ") : v.toString();
        conf.values_[key.toStdString()] = text.toStdString();
    }
    return conf;
}

bool Conf::Save() const {
    try {
        MakeConfigFolder();
    } catch (const std::exception& e) {
        Complain(path_, e.what());
        return false;
    }
    std::error_code ec;
    fs::file_status st = fs::status(path_, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        Complain(path_, "not a regular file, not written");
        return false;
    }
    QSettings s(QString::fromStdString(path_), QSettings::IniFormat);
    for (const auto& [key, value] : changes_) {
        if (value)
            s.setValue(QString::fromStdString(key), QString::fromStdString(*value));
        else
            s.remove(QString::fromStdString(key));
    }
    s.sync();
    // A format error here is the old, damaged file, which the write replaced.
    if (s.status() == QSettings::AccessError) {
        Complain(path_, "cannot be written");
        return false;
    }
    return true;
}

std::optional<int> Conf::Int(const std::string& section, const std::string& key, int min, int max) const {
    auto it = values_.find(Join(section, key));
    if (it == values_.end()) return std::nullopt;
    bool ok = false;
    int v = QString::fromStdString(it->second).trimmed().toInt(&ok);
    if (!ok || v < min || v > max) {
        Complain(path_, "[" + section + "] " + key + "=" + it->second + " is not a number from " +
                            std::to_string(min) + " to " + std::to_string(max) + ", ignored");
        return std::nullopt;
    }
    return v;
}

std::optional<std::string> Conf::Text(const std::string& section, const std::string& key) const {
    auto it = values_.find(Join(section, key));
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Conf::SetInt(const std::string& section, const std::string& key, int value) {
    SetText(section, key, std::to_string(value));
}

void Conf::SetText(const std::string& section, const std::string& key, const std::string& value) {
    values_[Join(section, key)] = value;
    changes_[Join(section, key)] = value;
}

void Conf::Remove(const std::string& section, const std::string& key) {
    values_.erase(Join(section, key));
    changes_[Join(section, key)] = std::nullopt;
}

// ---------------------------------------------------------------- sections

ReceiveSection ReadReceiveSection(const Conf& conf) {
    ReceiveSection r;
    r.speed = conf.Int("receive", "speed", 0, 3);
    r.sensitivity = conf.Int("receive", "sensitivity", 1, 100);
    r.threshold = conf.Int("receive", "threshold", 0, 100);
    r.cursorX = conf.Int("receive", "cursor_x", 0, 599);
    r.beaconText = conf.Text("beacon", "text");
    return r;
}

void WriteReceiveSection(Conf& conf, const ReceiveSection& r) {
    if (r.speed) conf.SetInt("receive", "speed", *r.speed);
    if (r.sensitivity) conf.SetInt("receive", "sensitivity", *r.sensitivity);
    if (r.threshold) conf.SetInt("receive", "threshold", *r.threshold);
    if (r.cursorX)
        conf.SetInt("receive", "cursor_x", *r.cursorX);
    else
        conf.Remove("receive", "cursor_x");
    if (r.beaconText) conf.SetText("beacon", "text", *r.beaconText);
}

platform::AudioSettings ReadAudioSection(const Conf& conf) {
    platform::AudioSettings a;
    for (auto [key, field] : {std::pair{"input", &a.input}, std::pair{"output", &a.output}}) {
        std::optional<std::string> v = conf.Text("audio", key);
        if (!v) continue;
        // An unquoted "alsa:hw:1,0" comes back from the INI reader as a list
        // ("hw:1, 0"); device names hold no ", ".
        for (size_t at; (at = v->find(", ")) != std::string::npos;) v->erase(at + 1, 1);
        if (*v == "default" || (v->rfind("pulse:", 0) == 0 && v->size() > 6) || (v->rfind("alsa:", 0) == 0 && v->size() > 5))
            *field = *v;
        else
            Complain(conf.Path(), std::string("[audio] ") + key + "=" + *v +
                                      " is not default, pulse:<name> or alsa:<name>, ignored");
    }
    if (auto rate = conf.Int("audio", "rate", 0, 192000)) {
        if (*rate == 0 || *rate >= 8000)
            a.rate = *rate;
        else
            Complain(conf.Path(), "[audio] rate=" + std::to_string(*rate) + " is below 8000, ignored");
    }
    a.rxPpm = conf.Int("audio", "rx_ppm", -platform::kMaxClockPpm, platform::kMaxClockPpm).value_or(0);
    a.txPpm = conf.Int("audio", "tx_ppm", -platform::kMaxClockPpm, platform::kMaxClockPpm).value_or(0);
    return a;
}

void WriteAudioSection(Conf& conf, const platform::AudioSettings& a) {
    conf.SetText("audio", "input", a.input);
    conf.SetText("audio", "output", a.output);
    conf.SetInt("audio", "rate", a.rate);
    conf.SetInt("audio", "rx_ppm", a.rxPpm);
    conf.SetInt("audio", "tx_ppm", a.txPpm);
}

std::string RecordingsSetting(const Conf& conf) {
    const std::optional<std::string> v = conf.Text("files", "recordings");
    return v && !v->empty() ? *v : kDefaultRecordings;
}

namespace {

std::string ExpandHome(std::string path) {
    const char* home = std::getenv("HOME");
    if ((path == "~" || path.rfind("~/", 0) == 0) && home && *home) path = home + path.substr(1);
    return path;
}

}  // namespace

std::string RecordingsFolder(const Conf& conf) { return ExpandHome(RecordingsSetting(conf)); }

void WriteRecordingsSetting(Conf& conf, const std::string& folder) { conf.SetText("files", "recordings", folder); }

std::optional<float> ReadMinConfidence(const Conf& conf) {
    const std::optional<std::string> v = conf.Text("reader", "min_confidence");
    if (!v) return std::nullopt;
    // Not strtof: the decimal point must not depend on the operator's locale.
    const std::string t = QString::fromStdString(*v).trimmed().toStdString();
    float f = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
    if (ec != std::errc() || end != t.data() + t.size() || !(f >= 0.0f && f <= 1.0f)) {
        Complain(conf.Path(), "[reader] min_confidence=" + *v + " is not a number from 0 to 1, ignored");
        return std::nullopt;
    }
    return f;
}

void WriteMinConfidence(Conf& conf, float value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 2);
    conf.SetText("reader", "min_confidence", std::string(buf, r.ptr));
}

std::string HeardSetting(const Conf& conf) {
    const std::optional<std::string> v = conf.Text("files", "heard");
    return v && !v->empty() ? *v : kDefaultHeard;
}

std::string HeardPath(const Conf& conf) { return ExpandHome(HeardSetting(conf)); }

void WriteHeardSetting(Conf& conf, const std::string& path) { conf.SetText("files", "heard", path); }

}  // namespace station

namespace station {

std::optional<std::string> ReadRigSection(const Conf& conf) {
    std::optional<std::string> v = conf.Text("rig", "rigctld");
    if (v && (v->empty() || *v == "none")) return std::string();
    return v;  // checked when connecting, with a line naming it
}

void WriteRigSection(Conf& conf, const std::optional<std::string>& rigctld) {
    if (!rigctld)
        conf.Remove("rig", "rigctld");
    else
        conf.SetText("rig", "rigctld", rigctld->empty() ? "none" : *rigctld);
}

}  // namespace station
