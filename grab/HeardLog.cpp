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
#include <string_view>

#include "grab/Grabber.h"
#include "grab/PrintPicture.h"
#include "platform/WholeFile.h"

namespace app {
namespace {

// Not printf: the decimal point must not follow the operator's locale.
std::string Fixed(double value, int decimals) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

std::function<void()>& AfterShortWrite() {
    static std::function<void()> hook;
    return hook;
}

// Writes `bytes` at the end of the file. A part of a line left by a write that
// stopped (a full disk) is taken back while the file still ends with it; when
// another program has appended since, its lines stay and the part is ended
// with a line break instead, so that the next line starts on its own.
bool AppendLine(int fd, const std::string& bytes, std::string& error) {
    size_t done = 0;
    off_t first = -1, end = -1;  // where this line's bytes begin and end
    bool together = true;        // no other program's bytes between them
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            // The offset after an appending write is the end of what it wrote.
            const off_t after = ::lseek(fd, 0, SEEK_CUR);
            if (first < 0) first = after - n;
            together = together && (end < 0 || after - n == end);
            end = after;
            done += static_cast<size_t>(n);
            continue;
        }
        error = n < 0 ? std::strerror(errno) : "nothing written";
        if (done == 0) return false;
        if (AfterShortWrite()) AfterShortWrite()();
        struct stat now {};
        const bool known = ::fstat(fd, &now) == 0;
        if (known && together && first >= 0 && now.st_size == end) {
            if (::ftruncate(fd, first) != 0) error += "; a part of a line is left";
            return false;
        }
        char last = '\n';
        if (known && now.st_size > 0 && ::pread(fd, &last, 1, now.st_size - 1) != 1) last = 0;
        if (last != '\n' && ::write(fd, "\n", 1) != 1) error += "; a part of a line is left";
        return false;
    }
    return true;
}

}  // namespace

void HeardLog::SetAfterShortWriteHook(std::function<void()> hook) { AfterShortWrite() = std::move(hook); }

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

std::string SpreadsheetCell(const std::string& text) {
    if (!text.empty() && std::string_view("\"=+-@'").find(text.front()) != std::string_view::npos)
        return '\'' + text;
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
    // Empty for a station outside the seven print bands.
    line += '\t' + (m.InBands() ? std::to_string(m.Band()) : std::string());
    line += '\t' + SpeedTag(m.speedIndex);
    line += '\t' + Fixed(m.MeanConfidence(), 2);
    line += '\t' + QualityDigits(m);
    line += '\t' + SpreadsheetCell(HeardText(m));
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
    // The header only with the file's creation, and the file appears with it:
    // two receivers starting on the same new log write it once, first.
    std::string reason;
    if (platform::CreateWholeFile(path_, std::string(kHeardHeader) + '\n', reason) == platform::NewFileResult::Failed) {
        error = reason;
        return false;
    }
    // Appended only: lines already in the file are never touched. Never
    // through a link someone planted, never waiting on a FIFO or a device.
    // Readable too, for a look at its last byte after a write that stopped.
    constexpr int kFlags = O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path_.c_str(), O_RDWR | kFlags);
    if (fd < 0 && errno == EACCES) fd = ::open(path_.c_str(), O_WRONLY | kFlags);
    if (fd < 0) {
        error = errno == ELOOP ? "a link, not followed" : errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) error = std::strerror(errno);
    if (ok && !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        ok = false;
    }
    if (ok) ok = AppendLine(fd, line + '\n', error);
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace app
