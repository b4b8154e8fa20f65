// The keying guard beside a rigctld or CM108 keyer: it must stand before
// anything is keyed, be replaced when it goes, release a transmitter keyed
// past [ptt] max_minutes whatever the window does, and a CM108 keyer must
// never open anything but a hidraw node. Against Hamlib's rigctld, read back
// with rigctl, and real pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/KeyGuard.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeHidraw.h"
#include "support/Fakes.h"
#include "support/RealRigctld.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;
using testing_support::RealRigctld;

std::string Comm(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The keying guards this test program has started and that still run.
std::vector<pid_t> Guards() {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string p, name, state;
            stat >> p >> name >> state;
            if (Comm(pid) == platform::kKeyGuardProcessName && state != "Z") out.push_back(pid);
        }
    }
    return out;
}

// A pseudo-terminal pair from openpty, raw; the master reads what is written
// to the slave.
struct Pty {
    Pty() {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        node = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    Bytes Read(int ms = 100) {
        Bytes out;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            unsigned char buf[64];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    int master = -1;
    std::string node;
};

class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        station::ResetStationState();
        station::SetKeyingDevices({nullptr, rig.get(), hid.get()});
    }
    void TearDown() override {
        station::ResetStationState();
        platform::SetKeyGuardProgram("");
    }
    void UseRigctld(const RealRigctld& rigctld) {
        station::Station().ptt.method = station::PttMethod::Rigctld;
        station::Station().ptt.rigctld = rigctld.Address();
    }

    std::unique_ptr<platform::RigPtt> rig = platform::MakeRigctldClient();
    testing_support::FakeHidrawSysfs sysfs;
    std::unique_ptr<platform::HidDevice> hid = platform::MakeHidrawDevice(sysfs.Root());
    testing_support::WarningRecorder warnings;
};

// A guard that ends before it is ready guards nothing: the keyer is not opened.
TEST_F(GuardTest, AGuardThatEndsAtStartOpensNothing) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    UseRigctld(rigctld);
    for (const char* program : {"/bin/true", "/bin/false"}) {
        SCOPED_TRACE(program);
        warnings.boxes.clear();
        platform::SetKeyGuardProgram(program);
        station::OpenPttPort();
        EXPECT_FALSE(station::Station().PttPortOpen);
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].second, "Cannot open COM Port\nrigctld at " + rigctld.Address() +
                                                ": keying guard " + program + ": ended at start");
        station::PttOn();
        station::PttOff();
        EXPECT_EQ(rigctld.Ptt(), "0");
    }
}

// Killed while the keyer is open: told at the next Tx ON, which starts a new
// guard before it keys; when none can be started, nothing is keyed.
TEST_F(GuardTest, AKilledGuardIsToldAndReplacedBeforeTheNextKeyUp) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    UseRigctld(rigctld);
    station::OpenPttPort();
    ASSERT_TRUE(station::Station().PttPortOpen);
    std::vector<pid_t> before = Guards();
    ASSERT_EQ(before.size(), 1u);
    ::kill(before[0], SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    station::PttOn();
    EXPECT_EQ(warnings.notices, (std::vector<std::pair<std::string, std::string>>{
                                    {"Orvell Tamblin Program", "PTT guard ended\nA new one was started."}}));
    EXPECT_TRUE(rigctld.WaitForPtt("1", 3000));
    const std::vector<pid_t> after = Guards();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
    station::PttOff();
    EXPECT_TRUE(rigctld.WaitForPtt("0", 3000));

    // Killed again, and no guard can be started now: warned, not keyed.
    warnings.notices.clear();
    ::kill(after[0], SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    platform::SetKeyGuardProgram("/nonexistent/pttguard");
    station::PttOn();
    ASSERT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(warnings.notices[0].second.rfind("PTT guard ended\nNothing is keyed: rigctld at " + rigctld.Address(), 0),
              0u)
        << warnings.notices[0].second;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rigctld.Ptt(), "0");
    station::PttOff();
    // A guard can be started again: the next Tx ON opens and keys.
    platform::SetKeyGuardProgram("");
    station::PttOn();
    EXPECT_TRUE(rigctld.WaitForPtt("1", 3000));
    station::PttOff();
    EXPECT_TRUE(rigctld.WaitForPtt("0", 3000));
}

// The guard runs apart from this program: its own session (a signal to the
// program's process group misses it) and a name `pkill tamblin` does not
// match. It shrugs off every signal but SIGKILL.
TEST_F(GuardTest, TheGuardStandsApartAndOutlivesStraySignals) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    UseRigctld(rigctld);
    station::OpenPttPort();
    ASSERT_TRUE(station::Station().PttPortOpen);
    const std::vector<pid_t> guards = Guards();
    ASSERT_EQ(guards.size(), 1u);
    const pid_t guard = guards[0];
    EXPECT_NE(::getsid(guard), ::getsid(0));
    EXPECT_EQ(::getsid(guard), guard) << "the leader of a session of its own";
    for (const char* pgrep : {"pgrep tamblin", "pgrep -f tamblin"}) {
        FILE* p = ::popen(pgrep, "r");
        ASSERT_NE(p, nullptr);
        for (int pid; std::fscanf(p, "%d", &pid) == 1;) EXPECT_NE(pid, guard) << pgrep << " matches the guard";
        ::pclose(p);
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                    SIGXFSZ, SIGPWR, SIGIO, SIGSYS, SIGTRAP, SIGPIPE, SIGTSTP, SIGRTMIN, SIGRTMAX})
        ::kill(guard, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Guards(), guards) << "still there";
    EXPECT_FALSE(station::Station().keyer->GuardEnded());
}

// A window thread that is stopped or hung cannot keep the transmitter keyed:
// the guard releases it after max_minutes (counted in seconds here).
TEST_F(GuardTest, TheGuardReleasesAfterMaxMinutesWhateverTheWindowDoes) {
    station::Station().secondsPerMinute = 1;
    station::Station().ptt.maxMinutes = 2;
    {
        SCOPED_TRACE("rigctld");
        RealRigctld rigctld;
        ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
        UseRigctld(rigctld);
        station::OpenPttPort();
        ASSERT_TRUE(station::Station().PttPortOpen);
        const auto keyed = Clock::now();
        station::PttOn();
        ASSERT_TRUE(rigctld.WaitForPtt("1", 1000));
        // Counted from the key-down: each question to rigctld starts a rigctl,
        // which takes a while on a loaded machine.
        std::this_thread::sleep_until(keyed + std::chrono::milliseconds(1000));
        EXPECT_EQ(rigctld.Ptt(), "1") << "not before its time";
        EXPECT_TRUE(rigctld.WaitForPtt("0", 3000));
        const double s = std::chrono::duration<double>(Clock::now() - keyed).count();
        EXPECT_GE(s, 2.0);
        station::ClosePttPort();
    }
    {
        SCOPED_TRACE("CM108");
        Pty pty;
        ASSERT_TRUE(sysfs.Register(pty.node));
        station::Station().ptt.method = station::PttMethod::Cm108;
        station::Station().ptt.cm108Device = pty.node;
        station::OpenPttPort();
        ASSERT_TRUE(station::Station().PttPortOpen) << (warnings.boxes.empty() ? "" : warnings.boxes[0].second);
        const auto off = station::Cm108Report(3, false), on = station::Cm108Report(3, true);
        EXPECT_EQ(pty.Read(), Bytes(off.begin(), off.end()));
        station::PttOn();
        EXPECT_EQ(pty.Read(), Bytes(on.begin(), on.end()));
        EXPECT_EQ(pty.Read(1200), Bytes{}) << "not before its time";
        EXPECT_EQ(pty.Read(2000), Bytes(off.begin(), off.end()));
        station::ClosePttPort();
    }
}

// A terminal named as the CM108 device is never opened (opening a serial port
// raises its DTR and RTS): refused with a warning naming it, nothing keyed.
TEST_F(GuardTest, ATerminalNamedAsTheCm108DeviceIsNeverOpened) {
    Pty pty;
    ASSERT_FALSE(pty.node.empty());
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, pty.node.c_str(), IN_OPEN), 0);
    auto realHid = platform::MakeHidrawDevice();  // the machine's own sysfs
    station::SetKeyingDevices({nullptr, nullptr, realHid.get()});
    station::Station().ptt.method = station::PttMethod::Cm108;
    station::Station().ptt.cm108Device = pty.node;
    station::OpenPttPort();
    EXPECT_FALSE(station::Station().PttPortOpen);
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{
                                  {"Orvell Quorrel Program",
                                   "Cannot open COM Port\nCM108 GPIO: " + pty.node + ": not a hidraw node"}}));
    station::PttOn();
    station::PttOff();
    char events[256];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the terminal was opened";
    EXPECT_EQ(pty.Read(), Bytes{});
    ::close(watch);
}

}  // namespace
