#include "station/PttSettings.h"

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

}  // namespace station
