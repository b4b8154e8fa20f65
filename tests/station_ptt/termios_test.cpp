// The termios keying layer on a pseudo-terminal. A pty has no modem-control
// lines, so line changes are checked with the recording port instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "station/Ptt.h"
#include "station/StationState.h"
#include "platform/linux/LinuxDevices.h"
#include "support/Fakes.h"

namespace {

namespace fs = std::filesystem;

// A pty pair and a temporary working directory whose ports.conf maps COM1 to
// the pty's slave side.
class TermiosTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ptsname(master_);
        old_ = fs::current_path();
        char pattern[] = "/tmp/station_termios_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        std::ofstream("plain.txt") << "not a device\n";
        WriteMap("\n# COM1 /nonexistent/comment\n   \nCOM1 " + slave_ + "\nCOM2 " + (dir_ / "plain.txt").string() +
                 "\nCOM3 /nonexistent/tty\nCOM4 " + dir_.string() + "\nCOM5 " + slave_ + "\nNONE " + slave_ + "\n");
        station::ResetStationState();
    }
    void TearDown() override {
        station::ResetStationState();
        if (master_ >= 0) ::close(master_);
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void WriteMap(const std::string& text) { std::ofstream("ports.conf") << text; }

    int master_ = -1;
    std::string slave_;
    fs::path old_, dir_;
};

TEST_F(TermiosTest, OpensAMappedTerminalAndRefusesEverythingElse) {
    auto port = platform::MakeTermiosSerialPort();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->Open("COM1"));
    port->Close();
    const char* refused[] = {"COM2",  // a regular file
                             "COM3",  // no such device
                             "COM4",  // a directory
                             "COM5", "NONE", "", "com1", slave_.c_str(), "/dev/ttyS0"};
    for (const char* name : refused) EXPECT_FALSE(port->Open(name)) << name;
}

TEST_F(TermiosTest, SecondOpenThroughTheLayerIsRefusedUntilTheFirstCloses) {
    auto first = platform::MakeTermiosSerialPort();
    auto second = platform::MakeTermiosSerialPort();
    ASSERT_TRUE(first->Open("COM1"));
    // Refused for root too: TIOCEXCL does not stop root, the lock does.
    EXPECT_FALSE(second->Open("COM1"));
    first->Close();
    EXPECT_TRUE(second->Open("COM1"));
    // Reopening the same object replaces its own descriptor.
    EXPECT_TRUE(second->Open("COM1"));
    EXPECT_FALSE(first->Open("COM1"));
}

// Only hang-up-on-close is set, so that the kernel drops DTR and RTS whenever
// the port is let go, even after SIGKILL; every other setting stays.
TEST_F(TermiosTest, OpenSetsHangUpOnCloseAndLeavesTheOtherSettingsAlone) {
    int watch = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(watch, &before), 0);
    before.c_cflag &= ~HUPCL;  // as many adapters come up
    ASSERT_EQ(tcsetattr(watch, TCSANOW, &before), 0);
    auto port = platform::MakeTermiosSerialPort();
    ASSERT_TRUE(port->Open("COM1"));
    port->SetLines(true);
    port->SetLines(false);
    termios during{};
    ASSERT_EQ(tcgetattr(watch, &during), 0);
    port->Close();
    termios after{};
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    ::close(watch);
    for (const termios* t : {&during, &after}) {
        EXPECT_EQ(t->c_cflag, before.c_cflag | HUPCL);
        EXPECT_EQ(t->c_iflag, before.c_iflag);
        EXPECT_EQ(t->c_oflag, before.c_oflag);
        EXPECT_EQ(t->c_lflag, before.c_lflag);
        EXPECT_EQ(cfgetispeed(t), cfgetispeed(&before));
        EXPECT_EQ(cfgetospeed(t), cfgetospeed(&before));
    }
}

TEST_F(TermiosTest, AVanishedDeviceIsReportedByTheLineChange) {
    auto port = platform::MakeTermiosSerialPort();
    ASSERT_TRUE(port->Open("COM1"));
    EXPECT_EQ(port->Device(), slave_);
    // A pty has no modem lines; that is not a lost device.
    EXPECT_TRUE(port->SetLines(true));
    // Closing the master hangs the slave up, as pulling a USB adapter does.
    ::close(master_);
    master_ = -1;
    EXPECT_FALSE(port->SetLines(true));
    EXPECT_FALSE(port->SetLines(false));
    port->ReleaseFromSignal();
    port->Close();
    EXPECT_TRUE(port->SetLines(true));  // closed: nothing to do
    port->ReleaseFromSignal();
}

// The device path is the rest of the line, trimmed: by-id names hold blanks.
TEST_F(TermiosTest, ADevicePathMayContainBlanks) {
    const fs::path link = dir_ / "usb-My Adapter-if00";
    fs::create_symlink(slave_, link);
    WriteMap("COM2 \t " + link.string() + " \t\r\nCOM1   /nonexistent/first word\n");
    auto port = platform::MakeTermiosSerialPort();
    EXPECT_TRUE(port->Open("COM2"));
    EXPECT_EQ(port->Device(), link.string());
    EXPECT_FALSE(port->Open("COM1"));
}

// Terminals that are not serial ports are refused like any non-device.
TEST_F(TermiosTest, OnlySerialPortsAreOpened) {
    WriteMap("COM1 /dev/tty\nCOM2 /dev/console\nCOM3 /dev/ptmx\nCOM4 /dev/tty1\n");
    auto port = platform::MakeTermiosSerialPort();
    for (const char* name : {"COM1", "COM2", "COM3", "COM4"}) EXPECT_FALSE(port->Open(name)) << name;

    // The program's own controlling terminal: a child in a new session that
    // takes the pty as its terminal.
    WriteMap("COM1 " + slave_ + "\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int ctty = ::open(slave_.c_str(), O_RDWR);  // without O_NOCTTY: becomes the controlling terminal
        if (ctty < 0 || ioctl(ctty, TIOCSCTTY, 0) != 0) _exit(2);
        _exit(platform::MakeTermiosSerialPort()->Open("COM1") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened its own terminal, 2: could not set the rig up";
    EXPECT_TRUE(port->Open("COM1"));  // the same pty is fine for a process it does not control
}

// A ports.conf that exists but cannot be read names no device: warned, and the
// built-in /dev/ttyS0.. are not keyed in its place. None of these may block.
TEST_F(TermiosTest, AnUnreadablePortMapWarnsAndOpensNothing) {
    struct Case {
        const char* name;
        void (*make)();
        const char* reason;
    } cases[] = {
        {"directory", [] { fs::create_directory("ports.conf"); }, "Is a directory"},
        {"FIFO", [] { ASSERT_EQ(mkfifo("ports.conf", 0644), 0); }, "not a regular file"},
        {"/dev/zero", [] { fs::create_symlink("/dev/zero", "ports.conf"); }, "not a regular file"},
        {"too large", [] { WriteMap(std::string(70000, '#')); }, "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("ports.conf");
        c.make();
        testing_support::WarningRecorder warnings;
        auto port = platform::MakeTermiosSerialPort();
        EXPECT_FALSE(port->Open("COM1"));
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
        EXPECT_EQ(warnings.boxes[0].second, std::string("Cannot read ports.conf: ") + c.reason);
    }
    fs::remove_all("ports.conf");
    testing_support::WarningRecorder warnings;
    platform::MakeTermiosSerialPort()->Open("COM1");  // no file: the built-in name, quietly
    EXPECT_TRUE(warnings.boxes.empty());
}

// A pseudo-terminal has no modem lines: keying it would change nothing while
// the operator believed the radio keyed. One warning names it, nothing is
// keyed, and Test PTT reports it too.
TEST_F(TermiosTest, APortWithoutModemLinesWarnsNamingItAndKeysNothing) {
    auto port = platform::MakeTermiosSerialPort();
    station::SetPttDevice(port.get());
    testing_support::WarningRecorder warnings;
    std::snprintf(station::Station().settings.PortName, 5, "%s", "COM1");
    const std::string text = slave_ + " has no DTR/RTS lines";
    station::OpenPttPort();
    EXPECT_FALSE(station::Station().PttPortOpen);
    station::PttOn();
    station::PttOff();
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{
                                  {"Orvell Quorrel Program", "Cannot open COM Port\n" + text}}));
    EXPECT_TRUE(warnings.notices.empty());
    EXPECT_EQ(station::StartPttTest(station::PttSettings{}), text);
    EXPECT_FALSE(station::Station().pttTest);
    // Let go each time: the layer itself can open it again.
    EXPECT_TRUE(port->Open("COM1"));
    station::SetPttDevice(nullptr);
}

TEST_F(TermiosTest, PttOpensThroughTheLayerOrWarns) {
    testing_support::WarningRecorder warnings;
    // Another program instance cannot take the port one holds.
    auto holder = platform::MakeTermiosSerialPort();
    ASSERT_TRUE(holder->Open("COM1"));
    auto other = platform::MakeTermiosSerialPort();
    station::SetPttDevice(other.get());
    for (const char* name : {"COM1", "COM3", "COM5"}) {
        std::snprintf(station::Station().settings.PortName, 5, "%s", name);
        station::OpenPttPort();
        EXPECT_FALSE(station::Station().PttPortOpen) << name;
    }
    ASSERT_EQ(warnings.boxes.size(), 3u);
    for (const auto& box : warnings.boxes) {
        EXPECT_EQ(box.first, "Orvell Quorrel Program");
        EXPECT_EQ(box.second, "Cannot open COM Port");
    }
    station::SetPttDevice(nullptr);
}

}  // namespace

TEST_F(TermiosTest, ThePortMapIsReadFromTheFileItIsGiven) {
    // As the program does with the settings folder's ports.conf.
    fs::create_directory(dir_ / "station");
    fs::rename(dir_ / "ports.conf", dir_ / "station" / "ports.conf");
    WriteMap("COM1 /nonexistent/tty\n");  // the working folder's, not to be read
    auto port = platform::MakeTermiosSerialPort((dir_ / "station" / "ports.conf").string());
    EXPECT_TRUE(port->Open("COM1"));
    EXPECT_FALSE(port->Open("COM2"));
}

namespace {

// The real layer on a real terminal without modem lines: its release ioctl
// fails (ENOTTY, as RF in a USB cable gives EPROTO) and the lines cannot be
// read back. That release is not confirmed, and says why, once; a key-up's
// failure keys nothing and stays quiet.
TEST_F(TermiosTest, AReleaseThatFailsOrIsNotReadBackIsNotConfirmed) {
    auto port = platform::MakeTermiosSerialPort();
    ASSERT_TRUE(port->Open("COM1"));
    EXPECT_TRUE(port->SetLines(true)) << "the device is still there";
    EXPECT_EQ(port->TakeReleaseFailure(), "");
    EXPECT_FALSE(port->ReleaseUnconfirmed());
    EXPECT_TRUE(port->SetLines(false));
    EXPECT_TRUE(port->ReleaseUnconfirmed());
    EXPECT_EQ(port->TakeReleaseFailure(), slave_ + ": release failed: " + std::strerror(ENOTTY));
    EXPECT_EQ(port->TakeReleaseFailure(), "") << "told once";
    port->Close();
    EXPECT_TRUE(port->ReleaseUnconfirmed()) << "still known once closed";
    ASSERT_TRUE(port->Open("COM1"));
    EXPECT_FALSE(port->ReleaseUnconfirmed()) << "a new opening starts afresh";
    port->Close();
}

}  // namespace
