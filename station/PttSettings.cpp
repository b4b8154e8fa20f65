#include "station/PttSettings.h"

#include <string>
#include <vector>

#include "station/Config.h"
#include "station/ConfProblem.h"

namespace station {
namespace {

struct MethodName {
    PttMethod method;
    const char* name;
};
constexpr MethodName kMethods[] = {
    {PttMethod::Serial, "serial"}, {PttMethod::Rigctld, "rigctld"}, {PttMethod::Cm108, "cm108"}, {PttMethod::None, "none"}};

struct LinesName {
    platform::PttLines lines;
    const char* name;
};
constexpr LinesName kLines[] = {
    {platform::PttLines::Both, "both"}, {platform::PttLines::Dtr, "dtr"}, {platform::PttLines::Rts, "rts"}};

}  // namespace

const char* PttMethodName(PttMethod method) {
    for (const auto& m : kMethods) {
        if (m.method == method) return m.name;
    }
    return "serial";
}

const char* PttLinesName(platform::PttLines lines) {
    for (const auto& l : kLines) {
        if (l.lines == lines) return l.name;
    }
    return "both";
}

bool ParsePttMethod(const std::string& text, PttMethod& out) {
    for (const auto& m : kMethods) {
        if (text == m.name) {
            out = m.method;
            return true;
        }
    }
    return false;
}

bool ParsePttLines(const std::string& text, platform::PttLines& out) {
    for (const auto& l : kLines) {
        if (text == l.name) {
            out = l.lines;
            return true;
        }
    }
    return false;
}

PttSettings ReadPttSection(const Conf& conf) {
    PttSettings s;
    std::vector<std::string> problems = conf.Problems("ptt");
    auto invalid = [&conf, &problems](const char* key, const std::string& value) {
        const std::string what = std::string(key) + "=" + value + " is not valid";
        Complain(conf.Path(), "[ptt] " + what);
        problems.push_back(what);
    };
    if (auto v = conf.Text("ptt", "method"); v && !ParsePttMethod(*v, s.method)) invalid("method", *v);
    if (auto v = conf.Text("ptt", "lines"); v && !ParsePttLines(*v, s.lines)) invalid("lines", *v);
    if (auto v = conf.Text("ptt", "rigctld")) {
        if (v->empty()) {
            invalid("rigctld", *v);
        } else {
            s.rigctld = *v;  // checked when connecting, with a warning naming it
        }
    }
    if (auto v = conf.Text("ptt", "cm108_device")) {
        if (v->empty()) {
            invalid("cm108_device", *v);
        } else {
            s.cm108Device = *v;
        }
    }
    if (auto v = conf.Text("ptt", "cm108_gpio")) {
        if (auto gpio = conf.Int("ptt", "cm108_gpio", 1, 8))
            s.cm108Gpio = *gpio;
        else
            problems.push_back("cm108_gpio=" + *v + " is not valid");
    }
    // Many Hamlib back ends retry slower than a second before they answer.
    if (auto v = conf.Int("ptt", "rigctld_timeout_ms", 200, 10000)) s.rigctldTimeoutMs = *v;
    // The transmit time-out is a keying safeguard: one that cannot be read
    // is no silent "off".
    if (auto v = conf.Text("ptt", "max_minutes")) {
        if (auto minutes = conf.Int("ptt", "max_minutes", 0, 1440))
            s.maxMinutes = *minutes;
        else
            problems.push_back("max_minutes=" + *v + " is not valid");
    }
    if (!problems.empty()) {
        s.method = PttMethod::None;
        s.problem = conf.Path() + " [ptt]: ";
        for (size_t i = 0; i < problems.size(); ++i) s.problem += (i ? "; " : "") + problems[i];
    }
    return s;
}

std::string KeyingSoundDevice(const platform::AudioSettings& audio) {
    return audio.output.empty() || audio.output == "default" ? audio.input : audio.output;
}

void WritePttSection(Conf& conf, const PttSettings& s) {
    conf.SetText("ptt", "method", PttMethodName(s.method));
    conf.SetText("ptt", "lines", PttLinesName(s.lines));
    conf.SetText("ptt", "rigctld", s.rigctld);
    conf.SetText("ptt", "cm108_device", s.cm108Device);
    conf.SetInt("ptt", "cm108_gpio", s.cm108Gpio);
    conf.SetInt("ptt", "rigctld_timeout_ms", s.rigctldTimeoutMs);
    conf.SetInt("ptt", "max_minutes", s.maxMinutes);
}

}  // namespace station
