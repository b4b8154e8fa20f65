// PTT keying through the modem-control lines of a Linux serial device.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/SmallFile.h"
#include "platform/Warning.h"
#include "platform/linux/LinuxDevices.h"

namespace platform {
namespace {

constexpr const char* kProgramCaption = "Orvell Tamblin Program";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// "COM1".."COM4" -> the device path: a line "COMn <path>" of the port map
// (ports.conf), the path being the rest of the line trimmed at both ends
// (by-id names may hold blanks); without the file, /dev/ttyS0../dev/ttyS3.
// Empty for any other name, and when ports.conf exists but cannot be read: the
// built-in devices are not the operator's adapter.
std::string DevicePathFor(const std::string& mapFile, const std::string& name) {
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '4') return {};
    const SmallFile map = ReadSmallFile(mapFile);
    if (map.missing) return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
    if (!map.ok) {
        ShowWarning(kProgramCaption, "Cannot read ports.conf: " + map.reason);
        return {};
    }
    std::size_t pos = 0;
    while (pos < map.text.size()) {
        std::size_t end = map.text.find('\n', pos);
        if (end == std::string::npos) end = map.text.size();
        std::size_t a = pos, b = end;
        pos = end + 1;
        while (a < b && IsBlank(map.text[a])) ++a;
        while (b > a && IsBlank(map.text[b - 1])) --b;
        std::size_t k = a;
        while (k < b && !IsBlank(map.text[k])) ++k;
        if (map.text.compare(a, k - a, name) != 0) continue;
        while (k < b && IsBlank(map.text[k])) ++k;
        if (k < b) return map.text.substr(k, b - k);
    }
    return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
}

// Terminals that are not serial ports: /dev/tty, /dev/console, /dev/ptmx and
// the virtual consoles. A pseudo-terminal's other side is allowed (test rigs,
// networked serial ports).
bool IsNotASerialPort(dev_t dev) {
    unsigned maj = major(dev), min = minor(dev);
    return (maj == 5 && min <= 2) || (maj == 4 && min < 64);
}

class TermiosSerialPort : public SerialPort {
public:
    explicit TermiosSerialPort(std::string mapFile) : mapFile_(std::move(mapFile)) {}
    ~TermiosSerialPort() override { Close(); }

    bool Open(const std::string& name) override {
        Close();
        const std::string path = DevicePathFor(mapFile_, name);
        if (path.empty()) return false;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || IsNotASerialPort(st.st_rdev)) return false;
        // Non-blocking, so that the open does not wait for carrier detect.
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        // TIOCEXCL keeps other users out; root passes it, but not the flock that
        // every instance of this layer takes. TIOCGSID answers only for the
        // caller's own controlling terminal, which must never be keyed.
        pid_t sid = 0;
        termios t{};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || IsNotASerialPort(st.st_rdev) ||
            ::tcgetattr(fd, &t) != 0 || ::ioctl(fd, TIOCGSID, &sid) == 0 || ::ioctl(fd, TIOCEXCL) != 0 ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        // Hang up on close: the kernel then drops DTR and RTS whenever the port
        // is let go, even after SIGKILL. Nothing else of the settings is touched.
        // Read back: without it a killed program would leave the radio keyed.
        if (!(t.c_cflag & HUPCL)) {
            t.c_cflag |= HUPCL;
            termios back{};
            if (::tcsetattr(fd, TCSANOW, &t) != 0 || ::tcgetattr(fd, &back) != 0 || !(back.c_cflag & HUPCL)) {
                ::close(fd);
                return false;
            }
        }
        device_ = path;
        failure_.clear();
        unconfirmed_ = false;
        fd_.store(fd);
        // The kernel raises both lines on open; drop both at once, whichever keys.
        int both = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd, TIOCMBIC, &both);
        return true;
    }

    void SelectLines(PttLines lines) override {
        bits_ = lines == PttLines::Dtr ? TIOCM_DTR : lines == PttLines::Rts ? TIOCM_RTS : TIOCM_DTR | TIOCM_RTS;
    }

    bool SetLines(bool on) override {
        int fd = fd_.load();
        if (fd < 0) return true;
        int bits = bits_;
        const bool done = ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
        const int err = errno;
        // A pulled adapter answers EIO (hung up) or ENXIO/ENODEV.
        if (!done && (err == EIO || err == ENXIO || err == ENODEV)) return false;
        if (on) return true;  // a key-up that failed keys nothing
        // A release counts only once the lines read back dropped: RF getting
        // into the USB cable shows as EPROTO or ETIMEDOUT, the lines unchanged.
        int now = 0;
        std::string why;
        if (!done) {
            why = std::string("release failed: ") + std::strerror(err);
        } else if (::ioctl(fd, TIOCMGET, &now) != 0) {
            why = std::string("lines not read back: ") + std::strerror(errno);
        } else if (now & bits_) {
            why = std::string((now & bits_ & TIOCM_DTR) ? "DTR" : "RTS") + " still asserted";
        }
        unconfirmed_ = !why.empty();
        failure_ = why.empty() ? std::string() : device_ + ": " + why;
        return true;
    }

    std::string TakeReleaseFailure() override { return std::exchange(failure_, {}); }
    bool ReleaseUnconfirmed() const override { return unconfirmed_; }

    void Close() override {
        int fd = fd_.exchange(-1);  // the signal handlers see the port gone first
        if (fd < 0) return;
        (void)::ioctl(fd, TIOCNXCL);  // in case another descriptor keeps the tty alive
        ::close(fd);
        device_.clear();  // a release not confirmed is still told after the close
    }

    void ReleaseFromSignal() noexcept override {
        int fd = fd_.load();
        if (fd < 0) return;
        int saved = errno;
        int bits = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd, TIOCMBIC, &bits);
        errno = saved;
    }

    bool HasModemLines() const override {
        int fd = fd_.load();
        int bits = 0;
        return fd >= 0 && ::ioctl(fd, TIOCMGET, &bits) == 0;
    }

    std::string Device() const override { return device_; }

private:
    std::string mapFile_;
    int bits_ = TIOCM_DTR | TIOCM_RTS;  // the lines that key
    std::atomic<int> fd_{-1};
    static_assert(std::atomic<int>::is_always_lock_free, "read in signal handlers");
    std::string device_;
    std::string failure_;       // of the last release, until taken
    bool unconfirmed_ = false;  // the last release was not confirmed
};

}  // namespace

std::unique_ptr<SerialPort> MakeTermiosSerialPort(const std::string& portMapFile) {
    return std::make_unique<TermiosSerialPort>(portMapFile);
}

}  // namespace platform
