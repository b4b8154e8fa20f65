#pragma once
// How the transmitter is keyed: the [ptt] section of tamblin.conf.
#include <string>

#include "platform/AudioSettings.h"
#include "platform/Serial.h"

namespace station {

class Conf;

enum class PttMethod { Serial, Rigctld, Cm108, None };

struct PttSettings {
    PttMethod method = PttMethod::Serial;               // method=serial|rigctld|cm108|none
    platform::PttLines lines = platform::PttLines::Both;  // lines=both|dtr|rts
    std::string rigctld = "127.0.0.1:4532";             // rigctld=HOST:PORT
    std::string cm108Device = "auto";                   // cm108_device=/dev/hidrawN|auto
    int cm108Gpio = 3;                                  // cm108_gpio=1..8
    int rigctldTimeoutMs = 2000;                        // rigctld_timeout_ms=200..10000
    int maxMinutes = 0;                                 // max_minutes=0 (off)..1440
    // The sound device (an [audio] setting) whose USB device holds the CM108's
    // HID node for "auto": the output, which feeds the radio, or the input when
    // the output is the default. Filled from [audio], not kept in [ptt].
    std::string soundDevice;
    // Why [ptt] could not be trusted, for a warning; when set, method is None:
    // a damaged section must not key some other transmitter in its place.
    std::string problem;
};

// The names written in tamblin.conf.
const char* PttMethodName(PttMethod method);
const char* PttLinesName(platform::PttLines lines);
// Parse a value; false (and `out` unchanged) when it is not one of the names.
bool ParsePttMethod(const std::string& text, PttMethod& out);
bool ParsePttLines(const std::string& text, platform::PttLines& out);

// [ptt] of tamblin.conf; `soundDevice` is left to the caller. A value that is
// not valid, a line of the section that cannot be read or a key given twice
// with different values keys nothing (method None) and sets `problem`, with
// one line on stderr.
PttSettings ReadPttSection(const Conf& conf);
void WritePttSection(Conf& conf, const PttSettings& settings);

// The sound device a CM108 on "auto" belongs to (see PttSettings::soundDevice).
std::string KeyingSoundDevice(const platform::AudioSettings& audio);

}  // namespace station
