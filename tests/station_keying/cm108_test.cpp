// CM108 GPIO keying: the reports written to a pseudo-terminal standing in for
// the hidraw node, and the "auto" search through a fake sysfs tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeHidraw.h"
#include "support/Fakes.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A pty whose slave side is the "hidraw node"; the master side reads what the
// keyer writes, byte for byte.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = ptsname(master_);
        int s = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    const std::string& Node() const { return slave_; }
    // Everything written so far.
    Bytes Read() {
        Bytes out;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 100) > 0) {
            unsigned char buf[64];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

private:
    int master_ = -1;
    std::string slave_;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Cm108, ReportsForOnAndOff) {
    struct Case {
        int gpio;
        Bytes on, off;
    } cases[] = {
        {3, {0x00, 0x00, 0x04, 0x04, 0x00}, {0x00, 0x00, 0x00, 0x04, 0x00}},
        {1, {0x00, 0x00, 0x01, 0x01, 0x00}, {0x00, 0x00, 0x00, 0x01, 0x00}},
        {8, {0x00, 0x00, 0x80, 0x80, 0x00}, {0x00, 0x00, 0x00, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gpio);
        auto on = station::Cm108Report(c.gpio, true);
        auto off = station::Cm108Report(c.gpio, false);
        EXPECT_EQ(Bytes(on.begin(), on.end()), c.on);
        EXPECT_EQ(Bytes(off.begin(), off.end()), c.off);
    }
}

class Cm108Keying : public ::testing::Test {
protected:
    void SetUp() override {
        station::ResetStationState();
        station::SetKeyingDevices({nullptr, nullptr, hid.get()});
        station::Station().ptt.method = station::PttMethod::Cm108;
    }
    void TearDown() override { station::ResetStationState(); }

    // The pseudo-terminals standing in for hidraw nodes are hidraw nodes here.
    testing_support::FakeHidrawSysfs sysfs;
    std::unique_ptr<platform::HidDevice> hid = platform::MakeHidrawDevice(sysfs.Root());
    testing_support::WarningRecorder warnings;
};

TEST_F(Cm108Keying, WritesTheExactReportsToTheNode) {
    for (int gpio : {3, 1}) {
        SCOPED_TRACE(gpio);
        Pty pty;
        ASSERT_FALSE(pty.Node().empty());
        ASSERT_TRUE(sysfs.Register(pty.Node()));
        station::Station().ptt.cm108Device = pty.Node();
        station::Station().ptt.cm108Gpio = gpio;
        auto on = station::Cm108Report(gpio, true);
        auto off = station::Cm108Report(gpio, false);
        const Bytes onB(on.begin(), on.end()), offB(off.begin(), off.end());

        station::OpenPttPort();
        ASSERT_TRUE(station::Station().PttPortOpen);
        EXPECT_EQ(pty.Read(), offB) << "opened released";
        station::PttOn();
        EXPECT_EQ(pty.Read(), onB);
        station::PttOff();
        EXPECT_EQ(pty.Read(), offB);
        // The fatal-signal path writes the same release.
        station::PttOn();
        station::ReleaseKeyingFromSignal();
        EXPECT_EQ(pty.Read(), Concat({onB, offB}));
        station::ClosePttPort();  // released before the close
        EXPECT_EQ(pty.Read(), offB);
        station::ReleaseKeyingFromSignal();  // closed: nothing
        station::PttOn();
        EXPECT_EQ(pty.Read(), Bytes{});
        EXPECT_TRUE(warnings.boxes.empty());
    }
}

TEST_F(Cm108Keying, AFileOrAMissingNodeIsRefusedAndLeftAlone) {
    char pattern[] = "/tmp/cm108_file_XXXXXX";
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);
    for (const std::string& node : {std::string(pattern), std::string("/nonexistent/hidraw9")}) {
        warnings.boxes.clear();
        station::Station().ptt.cm108Device = node;
        station::OpenPttPort();
        EXPECT_FALSE(station::Station().PttPortOpen);
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].first, "Orvell Quorrel Program");
        EXPECT_EQ(warnings.boxes[0].second.rfind("Cannot open COM Port\nCM108 GPIO: " + node + ": ", 0), 0u)
            << warnings.boxes[0].second;
    }
    std::ifstream in(pattern);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    ::unlink(pattern);
}

// A sysfs tree as the kernel lays it out: class entries are symlinks into
// devices/, each USB device folder holds idVendor, its interfaces hold the sound
// card and the HID device.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cm108_sysfs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "class" / "sound");
        fs::create_directories(root_ / "class" / "hidraw");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A USB device "usbPath" (e.g. "usb1/1-2") with vendor `vendor`.
    fs::path UsbDevice(const std::string& usbPath, const std::string& vendor) {
        fs::path dev = root_ / "devices/pci0000:00/0000:00:14.0" / usbPath;
        fs::create_directories(dev);
        std::ofstream(dev / "idVendor") << vendor << "\n";
        return dev;
    }
    // Sound card N on interface 1.0 of dev, with id `id`.
    void Card(const fs::path& dev, int n, const std::string& id) {
        const std::string name = "card" + std::to_string(n);
        fs::path iface = dev / (dev.filename().string() + ":1.0");
        fs::path card = iface / "sound" / name;
        fs::create_directories(card);
        std::ofstream(card / "id") << id << "\n";
        fs::create_directory_symlink("../../..", card / "device");  // -> the interface
        fs::create_directory_symlink(fs::relative(card, root_ / "class" / "sound"), root_ / "class" / "sound" / name);
    }
    // A sound card not on USB.
    void PciCard(int n) {
        const std::string name = "card" + std::to_string(n);
        fs::path pci = root_ / "devices/pci0000:00/0000:00:1f.3";
        fs::path card = pci / "sound" / name;
        fs::create_directories(card);
        std::ofstream(card / "id") << "PCH\n";
        fs::create_directory_symlink("../..", card / "device");
        fs::create_directory_symlink(fs::relative(card, root_ / "class" / "sound"), root_ / "class" / "sound" / name);
    }
    // hidrawN on interface 1.3 of dev.
    void Hidraw(const fs::path& dev, int n) {
        const std::string name = "hidraw" + std::to_string(n);
        fs::path hid = dev / (dev.filename().string() + ":1.3") / ("0003:0D8C:013C.000" + std::to_string(n));
        fs::path node = hid / "hidraw" / name;
        fs::create_directories(node);
        fs::create_directory_symlink("../..", node / "device");  // -> the HID device
        fs::create_directory_symlink(fs::relative(node, root_ / "class" / "hidraw"),
                                     root_ / "class" / "hidraw" / name);
    }
    std::string Find(const std::string& card, std::string* error = nullptr) {
        std::string e;
        std::string node = platform::FindCm108Node(root_.string(), card, e);
        if (error) *error = e;
        EXPECT_TRUE(node.empty() != e.empty()) << node << " / " << e;
        return node;
    }

    fs::path root_;
};

TEST_F(FakeSysfs, AutoFindsTheHidNodeOfTheSoundInterfacesUsbDevice) {
    PciCard(0);
    fs::path fob = UsbDevice("usb1/1-2", "0d8c");
    Card(fob, 1, "Device");
    Hidraw(fob, 2);
    fs::path keyboard = UsbDevice("usb1/1-3", "046d");
    Hidraw(keyboard, 0);  // a HID without sound: never chosen
    for (const char* card : {"", "1", "card1", "hw:1", "plughw:1,0", "Device", "hw:CARD=Device,DEV=0"}) {
        EXPECT_EQ(Find(card), "/dev/hidraw2") << card;
    }
    std::string error;
    EXPECT_EQ(Find("0", &error), "");  // the PCI card has no HID node
    EXPECT_EQ(error, "no HID node found for sound interface 0");
    EXPECT_EQ(Find("Other", &error), "");

    // A second USB sound interface with a HID node, not a CM108 part: the
    // C-Media one is taken when none is named; the other is never taken
    // unasked, even when its sound interface is named (its HID node may be
    // anything), and the error says how to use it.
    fs::path other = UsbDevice("usb2/2-1", "1234");
    Card(other, 2, "Other");
    Hidraw(other, 5);
    EXPECT_EQ(Find(""), "/dev/hidraw2");
    for (const char* card : {"Other", "2"}) {
        EXPECT_EQ(Find(card, &error), "") << card;
        EXPECT_EQ(error, "no CM108 HID node found for sound interface " + std::string(card) +
                             " (/dev/hidraw5 is not a CM108 part; set cm108_device to use it)");
    }

    // Two C-Media ones and none named: the operator has to choose.
    fs::path second = UsbDevice("usb2/2-2", "0d8c");
    Card(second, 3, "Device_1");
    Hidraw(second, 6);
    EXPECT_EQ(Find("", &error), "");
    EXPECT_EQ(error, "several HID nodes found for a USB sound interface; set cm108_device");
    EXPECT_EQ(Find("Device_1"), "/dev/hidraw6");
}

// The node "auto" opens is the one beside the chosen sound device. The nodes
// are not in /dev here, so the open fails naming the node it tried.
TEST_F(FakeSysfs, AutoOpensTheNodeBesideTheChosenSoundDevice) {
    fs::path first = UsbDevice("usb1/1-2", "0d8c");
    Card(first, 1, "Device");
    Hidraw(first, 2);
    fs::path second = UsbDevice("usb2/2-2", "0d8c");
    Card(second, 3, "Device_1");
    Hidraw(second, 6);
    auto hid = platform::MakeHidrawDevice(root_.string());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"alsa:hw:3,0", "/dev/hidraw6: "},
        {"alsa:plughw:CARD=Device,DEV=0", "/dev/hidraw2: "},
        {"default", "several HID nodes found for a USB sound interface; set cm108_device"},
    };
    for (const auto& [sound, error] : cases) {
        std::string e;
        EXPECT_FALSE(hid->Open("auto", sound, e)) << sound;
        EXPECT_EQ(e.rfind(error, 0), 0u) << sound << ": " << e;
    }
}

TEST_F(FakeSysfs, AutoWithoutAnyUsbSoundInterfaceWarnsAtOpen) {
    PciCard(0);
    auto hid = platform::MakeHidrawDevice(root_.string());
    testing_support::WarningRecorder warnings;
    station::ResetStationState();
    station::SetKeyingDevices({nullptr, nullptr, hid.get()});
    station::Station().ptt.method = station::PttMethod::Cm108;
    station::OpenPttPort();
    EXPECT_FALSE(station::Station().PttPortOpen);
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{
                                  {"Orvell Quorrel Program",
                                   "Cannot open COM Port\nCM108 GPIO: no HID node found for a USB sound interface"}}));
    station::ResetStationState();
}

}  // namespace
