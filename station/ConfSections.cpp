// The keys of tamblin.conf's sections, read and written with their defaults.
#include "station/Config.h"

#include <QString>

#include <cctype>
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

namespace station {

namespace {

// A number 0..1 with a point, whatever the locale; nothing when not one.
std::optional<float> Fraction(const std::string& v) {
    const std::string t = QString::fromStdString(v).trimmed().toStdString();
    float f = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), f);
    if (ec != std::errc() || end != t.data() + t.size() || !(f >= 0.0f && f <= 1.0f)) return std::nullopt;
    return f;
}

}  // namespace

bool IsLocator(const std::string& t) {
    if (t.size() != 4 && t.size() != 6) return false;
    auto in = [](char c, char lo, char hi) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return c >= lo && c <= hi;
    };
    return in(t[0], 'A', 'R') && in(t[1], 'A', 'R') && in(t[2], '0', '9') && in(t[3], '0', '9') &&
           (t.size() == 4 || (in(t[4], 'A', 'X') && in(t[5], 'A', 'X')));
}

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // IPv6 needs its brackets
    }
    const std::string p = text.substr(colon + 1);
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    return ec == std::errc() && end == p.data() + p.size() && !p.empty() && port >= 1 && port <= 65535;
}

SpotsSection ReadSpotsSection(const Conf& conf) {
    SpotsSection s;
    if (auto v = conf.Text("station", "locator")) {
        const std::string t = QString::fromStdString(*v).trimmed().toStdString();
        if (t.empty() || IsLocator(t))
            s.locator = t;
        else
            Complain(conf.Path(),
                     "[station] locator=" + *v + " is not a Maidenhead locator of 4 or 6 characters, ignored");
    }
    if (auto v = conf.Text("station", "antenna")) s.antenna = QString::fromStdString(*v).trimmed().toStdString();
    if (auto v = conf.Text("spots", "pskreporter")) {
        if (*v == "true" || *v == "false")
            s.pskreporter = *v == "true";
        else
            Complain(conf.Path(), "[spots] pskreporter=" + *v + " is not true or false, ignored");
    }
    if (auto v = conf.Text("spots", "server")) {
        std::string host;
        int port = 0;
        if (SplitHostPort(*v, host, port))
            s.server = *v;
        else
            Complain(conf.Path(), "[spots] server=" + *v + " is not HOST:PORT, ignored");
    }
    if (auto v = conf.Text("spots", "min_confidence")) {
        if (auto f = Fraction(*v))
            s.minConfidence = *f;
        else
            Complain(conf.Path(), "[spots] min_confidence=" + *v + " is not a number from 0 to 1, ignored");
    }
    return s;
}

void WriteSpotsSection(Conf& conf, const SpotsSection& s) {
    conf.SetText("station", "locator", s.locator);
    conf.SetText("station", "antenna", s.antenna);
    conf.SetText("spots", "pskreporter", s.pskreporter ? "true" : "false");
    conf.SetText("spots", "server", s.server);
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(s.minConfidence), std::chars_format::fixed, 2);
    conf.SetText("spots", "min_confidence", std::string(buf, r.ptr));
}

}  // namespace station
