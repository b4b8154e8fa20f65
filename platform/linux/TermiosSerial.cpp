// PTT keying through the modem-control lines of a Linux serial device.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "platform/linux/LinuxDevices.h"

namespace platform {
namespace {

// "COM1".."COM4" -> the device path: a line "COMn /dev/..." of the port map
// (ports.conf), else /dev/ttyS0../dev/ttyS3. Empty for any other name.
std::string DevicePathFor(const std::string& mapFile, const std::string& name) {
    if (name.size() != 4 || name.compare(0, 3, "COM") != 0 || name[3] < '1' || name[3] > '4') return {};
    std::ifstream map(mapFile);
    for (std::string line; std::getline(map, line);) {
        std::istringstream fields(line);
        std::string key, path;
        if (!(fields >> key) || key[0] == '#') continue;
        if (key == name && (fields >> path)) return path;
    }
    return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
}

class TermiosSerialPort : public SerialPort {
public:
    explicit TermiosSerialPort(std::string mapFile) : mapFile_(std::move(mapFile)) {}
    ~TermiosSerialPort() override { Close(); }

    bool Open(const std::string& name) override {
        Close();
        const std::string path = DevicePathFor(mapFile_, name);
        if (path.empty()) return false;
        // Non-blocking, so that the open does not wait for carrier detect.
        int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st {};
        // TIOCEXCL keeps other users out; root passes it, but not the flock that
        // every instance of this layer takes.
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::ioctl(fd, TIOCEXCL) != 0 ||
            ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        // The kernel raises both lines on open; drop both at once, whichever
        // keys. Nothing else of the port's settings is touched.
        int both = TIOCM_DTR | TIOCM_RTS;
        (void)::ioctl(fd_, TIOCMBIC, &both);
        return true;
    }

    void SelectLines(PttLines lines) override {
        bits_ = lines == PttLines::Dtr ? TIOCM_DTR : lines == PttLines::Rts ? TIOCM_RTS : TIOCM_DTR | TIOCM_RTS;
    }

    void SetLines(bool on) override {
        if (fd_ < 0) return;
        int bits = bits_;
        // Quiet on failure: an adapter pulled out while keyed gives EIO/ENXIO here.
        (void)::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
    }

    void ReleaseFromSignal() noexcept override {
        int bits = bits_;
        if (fd_ >= 0) (void)::ioctl(fd_, TIOCMBIC, &bits);
    }

    void Close() override {
        if (fd_ < 0) return;
        (void)::ioctl(fd_, TIOCNXCL);  // in case another descriptor keeps the tty alive
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string mapFile_;
    int fd_ = -1;
    int bits_ = TIOCM_DTR | TIOCM_RTS;
};

}  // namespace

std::unique_ptr<SerialPort> MakeTermiosSerialPort(const std::string& portMapFile) {
    return std::make_unique<TermiosSerialPort>(portMapFile);
}

}  // namespace platform
