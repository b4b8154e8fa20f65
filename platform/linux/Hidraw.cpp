// CM108-style keying: raw HID output reports written to a hidraw node, and the
// search through sysfs for the node that belongs to the chosen sound interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/AudioDevices.h"
#include "platform/linux/KeyGuard.h"
#include "platform/linux/LinuxDevices.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// The USB device folder (the one with idVendor) above a sysfs device, or empty
// for a device that is not on USB.
fs::path UsbDeviceOf(const fs::path& deviceLink, const fs::path& sysRoot) {
    std::error_code ec;
    fs::path p = fs::canonical(deviceLink, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(sysRoot, ec);
    for (; !p.empty() && p != root && p != p.root_path(); p = p.parent_path()) {
        if (fs::exists(p / "idVendor", ec)) return p;
    }
    return {};
}

// "1", "card1", "hw:1", "plughw:Device,0" or a card id such as "Device".
bool CardMatches(const fs::path& card, const std::string& wanted) {
    if (wanted.empty()) return true;
    std::string w = wanted;
    if (auto colon = w.find(':'); colon != std::string::npos) w = w.substr(colon + 1);
    if (auto comma = w.find(','); comma != std::string::npos) w = w.substr(0, comma);
    if (w.rfind("CARD=", 0) == 0) w = w.substr(5);
    const std::string name = card.filename().string();  // "cardN"
    if (!w.empty() && std::all_of(w.begin(), w.end(), ::isdigit)) return name == "card" + w;
    return name == w || FirstLine(card / "id") == w;
}

std::vector<fs::path> Entries(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The CM108 family: C-Media's parts and the copies known to answer their GPIO
// reports (SSS, the AIOC cable).
bool IsCm108Family(const fs::path& usb) {
    const std::string vendor = FirstLine(usb / "idVendor"), product = FirstLine(usb / "idProduct");
    if (vendor == "0d8c") return true;
    if (vendor == "0c76") return product == "1605" || product == "1607" || product == "160b";
    return vendor == "1209" && product == "7388";
}

class HidrawDevice : public HidDevice {
public:
    explicit HidrawDevice(std::string sysRoot) : sysRoot_(std::move(sysRoot)) {}
    ~HidrawDevice() override { Close(); }

    bool Open(const std::string& path, const std::string& soundDevice, std::string& error) override {
        Close();
        std::string node = path;
        if (node == "auto") {
            node = FindCm108Node(sysRoot_, SoundCardOf(soundDevice), error);
            if (node.empty()) return false;
        }
        // Checked before it is opened: opening a serial port alone raises its
        // DTR and RTS, which would key the radio on it, and a file must not get
        // reports written into it.
        struct stat before {};
        if (::stat(node.c_str(), &before) != 0) {
            error = node + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISCHR(before.st_mode) || !IsHidraw(before.st_rdev)) {
            error = node + ": not a hidraw node";
            return false;
        }
        int fd = ::open(node.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = node + ": " + std::strerror(errno);
            return false;
        }
        // The device checked, not another one put in its place meanwhile.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != before.st_rdev) {
            ::close(fd);
            error = node + ": not a hidraw node";
            return false;
        }
        fd_ = fd;
        node_ = node;
        return true;
    }

    std::string Node() const override { return node_; }

    bool Guard(const unsigned char* release, std::size_t size, int limitSeconds, std::string& error) override {
        release_.assign(release, release + size);
        limit_ = limitSeconds < 0 ? 0 : limitSeconds;
        if (StartGuard(error)) return true;
        error = node_ + ": " + error;
        return false;
    }

    bool GuardEnded() override { return fd_.load() >= 0 && guard_.Ended(); }

    bool RestartGuard(std::string& error) override {
        if (fd_.load() < 0) return true;
        if (!StartGuard(error)) {
            error = node_ + ": " + error;
            return false;
        }
        if (keyed_) guard_.Keyed(true);
        return true;
    }

    bool Write(const unsigned char* report, std::size_t size) override {
        if (fd_ < 0) return false;
        const bool release = std::equal(report, report + size, release_.begin(), release_.end());
        // The guard hears of a key before it happens, of a release after.
        if (!release) {
            guard_.Keyed(true);
            keyed_ = true;
        }
        ssize_t n;
        do {
            n = ::write(fd_, report, size);
        } while (n < 0 && errno == EINTR);
        const bool whole = n == static_cast<ssize_t>(size);
        if (release && whole) {
            guard_.Keyed(false);
            keyed_ = false;
        }
        return whole;
    }

    void Close() override {
        if (fd_ < 0) return;
        int fd = fd_.exchange(-1);
        node_.clear();
        ::close(fd);
        guard_.Stop();
        release_.clear();
        keyed_ = false;
    }

    // The guard is told nothing here: the signal may run on another thread
    // while the window's thread writes a key-up after this release, and the
    // guard must then still release when this program dies.
    void WriteFromSignal(const unsigned char* report, std::size_t size) noexcept override {
        int fd = fd_.load();
        if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, report, size);
    }

private:
    // The device number's sysfs entry belongs to the hidraw class.
    bool IsHidraw(dev_t dev) const {
        std::error_code ec;
        const fs::path entry = fs::path(sysRoot_) / "dev" / "char" /
                               (std::to_string(major(dev)) + ":" + std::to_string(minor(dev))) / "subsystem";
        const fs::path subsystem = fs::canonical(entry, ec);
        return !ec && subsystem.filename() == "hidraw";
    }

    // The guard writes through this program's own descriptor of the node.
    bool StartGuard(std::string& error) {
        static const char* hex = "0123456789abcdef";
        std::string text;
        for (unsigned char b : release_) {
            text += hex[b >> 4];
            text += hex[b & 15];
        }
        return guard_.Start({"cm108", node_, text, std::to_string(limit_)}, error, fd_.load());
    }

    std::string sysRoot_;
    int limit_ = 0;
    bool keyed_ = false;  // a report other than the release was the last one
    std::string node_;
    std::atomic<int> fd_{-1};  // read by the fatal-signal handler
    KeyGuard guard_;
    std::vector<unsigned char> release_;
};

}  // namespace

std::string FindCm108Node(const std::string& sysRoot, const std::string& soundCard, std::string& error) {
    const fs::path root(sysRoot);
    std::set<fs::path> cardDevices;
    for (const fs::path& card : Entries(root / "class" / "sound", "card")) {
        if (!CardMatches(card, soundCard)) continue;
        fs::path usb = UsbDeviceOf(card / "device", root);
        if (!usb.empty()) cardDevices.insert(usb);
    }
    std::vector<std::string> nodes, cm108;
    for (const fs::path& hid : Entries(root / "class" / "hidraw", "hidraw")) {
        fs::path usb = UsbDeviceOf(hid / "device", root);
        if (usb.empty() || !cardDevices.count(usb)) continue;
        const std::string node = "/dev/" + hid.filename().string();
        nodes.push_back(node);
        // Another maker's HID node may be anything (a keyboard, a headset's
        // buttons): only a CM108-family part is taken unasked.
        if (IsCm108Family(usb)) cm108.push_back(node);
    }
    if (cm108.size() == 1) return cm108.front();
    const std::string which = soundCard.empty() ? std::string("a USB sound interface") : "sound interface " + soundCard;
    if (nodes.empty()) {
        error = "no HID node found for " + which;
    } else if (cm108.empty()) {
        error = "no CM108 HID node found for " + which + " (" + nodes.front() +
                " is not a CM108 part; set cm108_device to use it)";
    } else {
        error = "several HID nodes found for " + which + "; set cm108_device";
    }
    return {};
}

std::unique_ptr<HidDevice> MakeHidrawDevice(const std::string& sysRoot) {
    return std::make_unique<HidrawDevice>(sysRoot);
}

}  // namespace platform
