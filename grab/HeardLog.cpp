#include "grab/HeardLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "grab/Grabber.h"
#include "grab/PrintPicture.h"

namespace app {
namespace {

// Not printf: the decimal point must not follow the operator's locale.
std::string Fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string IsoUtc(rx::UtcMs ms) { return ms == rx::kNoTime ? "" : FormatUtc(ms, "%Y-%m-%dT%H:%M:%SZ"); }

std::string HeardText(const rx::HeardMessage& message) {
    std::string text;
    for (const rx::ReadChar& c : message.chars) {
        const auto byte = static_cast<unsigned char>(c.ch);
        if (byte >= 0x20 && byte < 0x7F)
            text += c.ch;
        else
            text += "\xEF\xBF\xBD";
    }
    return text;
}

std::string QualityDigits(const rx::HeardMessage& message) {
    std::string digits;
    for (const rx::ReadChar& c : message.chars) {
        const double tenths = std::floor(static_cast<double>(c.confidence) * 10.0);
        digits += static_cast<char>('0' + static_cast<int>(std::clamp(tenths, 0.0, 9.0)));
    }
    return digits;
}

std::string HeardLine(const rx::HeardMessage& m, double audioHz, std::optional<double> rfHz) {
    std::string line = IsoUtc(m.StartTime());
    line += '\t' + IsoUtc(m.endTime);
    line += '\t' + (rfHz ? Fixed(*rfHz, 0) : std::string());
    line += '\t' + Fixed(audioHz, 3);
    line += '\t' + std::to_string(m.Band());
    line += '\t' + SpeedTag(m.speedIndex);
    line += '\t' + Fixed(m.MeanConfidence(), 2);
    line += '\t' + QualityDigits(m);
    line += '\t' + HeardText(m);
    return line;
}

HeardLog::HeardLog(Warn warn) : warn_(std::move(warn)) {}

void HeardLog::SetPath(const std::string& path) {
    path_ = path == "-" ? std::string() : path;
    warned_ = false;
}

bool HeardLog::Append(const std::string& line) {
    if (path_.empty()) return false;
    std::string error;
    if (Write(line, error)) {
        warned_ = false;
        return true;
    }
    if (!warned_ && warn_) warn_("Heard log not written: " + path_ + ": " + error);
    warned_ = true;
    return false;
}

bool HeardLog::Write(const std::string& line, std::string& error) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // Appended only: lines already in the file are never touched.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) error = std::strerror(errno);
    if (ok) {
        const std::string bytes = (st.st_size == 0 ? std::string(kHeardHeader) + '\n' : std::string()) + line + '\n';
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? std::strerror(errno) : "nothing written";
                // A part of a line (a full disk) would join the next one: take it back.
                if (done > 0 && ::ftruncate(fd, st.st_size) != 0) error += "; a part of a line is left";
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace app
