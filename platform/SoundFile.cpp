// Names of recordings: UTC start time and cursor frequency.
#include "platform/SoundFile.h"

#include <cstdio>

namespace platform {

namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string RecordingName(const RecordingStamp& stamp, int copy) {
    using namespace std::chrono;
    const sys_days day = floor<days>(stamp.start);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> t{stamp.start - day};
    char name[64];
    int n = std::snprintf(name, sizeof name, "%04d%02u%02uT%02d%02d%02dZ_%dHz", int(ymd.year()),
                          unsigned(ymd.month()), unsigned(ymd.day()), int(t.hours().count()),
                          int(t.minutes().count()), int(t.seconds().count()), stamp.cursorHz);
    if (copy > 1) std::snprintf(name + n, sizeof name - n, "_%d", copy);
    return std::string(name) + ".wav";
}

std::optional<RecordingStamp> ParseRecordingName(std::string_view path) {
    using namespace std::chrono;
    std::string_view s = path.substr(path.find_last_of('/') + 1);  // npos + 1 == 0
    int y, mo, d, h, mi, se;
    if (!Digits(s, 0, 4, y) || !Digits(s, 4, 2, mo) || !Digits(s, 6, 2, d) || s.size() < 17 || s[8] != 'T' ||
        !Digits(s, 9, 2, h) || !Digits(s, 11, 2, mi) || !Digits(s, 13, 2, se) || s[15] != 'Z' || s[16] != '_')
        return std::nullopt;
    const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // A year 0 or 1900 is a damaged name, not a time the ruler could show.
    if (y < 1970 || !ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
    // The frequency: digits, "Hz", an optional "_<copy>", then the extension.
    size_t pos = 17, end = pos;
    while (end < s.size() && end - pos < 6 && s[end] >= '0' && s[end] <= '9') ++end;
    int hz;
    if (end == pos || !Digits(s, pos, end - pos, hz) || s.substr(end, 2) != "Hz") return std::nullopt;
    std::string_view rest = s.substr(end + 2);
    if (!rest.empty() && rest[0] == '_') {
        size_t k = 1;
        while (k < rest.size() && rest[k] >= '0' && rest[k] <= '9') ++k;
        if (k == 1) return std::nullopt;
        rest = rest.substr(k);
    }
    if (rest.empty() || rest[0] != '.' || rest.size() < 2) return std::nullopt;
    RecordingStamp stamp;
    stamp.start = sys_days{ymd} + hours{h} + minutes{mi} + seconds{se};
    stamp.cursorHz = hz;
    return stamp;
}

std::string AudioClock(int64_t samples) {
    const int64_t s = samples / kSoundFileRate;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

std::string ReplayEndMessage(const std::string& path, const std::string& error, int64_t samples) {
    if (!error.empty()) return "Cannot play " + path + ": " + error + " at " + AudioClock(samples);
    if (samples == 0) return path + " holds no audio";
    return {};
}

int64_t PlausibleFrames(int64_t frames, int rate) {
    if (frames < 0 || rate <= 0) return -1;
    const int64_t year = int64_t(rate) * 86400 * 366;
    return frames > year ? -1 : frames;
}

}  // namespace platform
