// The keys of tamblin.conf's sections, read and written with their defaults.
#include "station/Config.h"

#include <QString>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

#include "station/ConfProblem.h"

namespace station {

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
