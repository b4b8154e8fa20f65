// The emergency release of the other keying methods: a child keys a fake
// rigctld on a loopback port, or a pseudo-terminal standing in for a CM108's
// hidraw node, then leaves by a signal or exit(); the release must arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Warning.h"
#include "platform/linux/ExitRelease.h"
#include "platform/linux/KeyGuard.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Keyer.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeHidraw.h"
#include "support/FakeRigctld.h"
#include "support/RealRigctld.h"

extern char** environ;

// The keying guard a process started, or -1.
pid_t GuardOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child; in >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == platform::kKeyGuardProcessName) return child;
    }
    return -1;
}

// The child: keys through `method` ("rigctld" at `target`, or "cm108" on the
// node `target`, GPIO 3, hidraw in the sysfs tree at `sysRoot`), then leaves by
// `way`: "exit", or "wait" for a signal; "killguard" kills its guard first and
// keys only once told of it (exit code 4 otherwise); "signalrelease" releases
// as a signal handler on another thread would, then waits.
int RunKeyerChild(const std::string& way, const std::string& method, const std::string& target,
                  const std::string& sysRoot) {
    static int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return 2;
    platform::InstallReleaseOnExit(&station::ReleaseKeyingFromSignal, pipeFds[1]);
    // Never destroyed: the exit handlers may use them to the very end.
    auto* rig = platform::MakeRigctldClient().release();
    auto* hid = platform::MakeHidrawDevice(sysRoot.empty() ? "/sys" : sysRoot).release();
    station::SetKeyingDevices({nullptr, rig, hid});
    station::PttSettings& ptt = station::Station().ptt;
    if (method == "rigctld") {
        ptt.method = station::PttMethod::Rigctld;
        ptt.rigctld = target;
        ptt.rigctldTimeoutMs = 3000;
    } else {
        ptt.method = station::PttMethod::Cm108;
        ptt.cm108Device = target;
    }
    station::OpenPttPort();
    if (!station::Station().PttPortOpen) return 3;
    static std::string told;
    platform::SetNoticeHandler([](const std::string&, const std::string& text) { told += text; });
    if (way == "killguard") {
        ::kill(GuardOf(getpid()), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    station::PttOn();
    if (way == "killguard" && told.rfind(station::kGuardEnded, 0) != 0) return 4;
    if (way == "signalrelease") {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::thread([] { station::ReleaseKeyingFromSignal(); }).join();
    }
    if (way == "tstp") {
        // A Tx OFF then a Tx ON while the slow rig's release is still being
        // answered: its "T 1" waits in the queue. Then, at each Ctrl+Z, what
        // the window does: its Tx OFF (a second's work, then the release),
        // then the stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        station::PttOff();
        station::PttOn();
        for (char what; ::read(pipeFds[0], &what, 1) == 1;) {
            if (what != platform::kNotifyStop) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            station::PttOff();
            station::AwaitReleaseBeforeStop();
            platform::StopAfterTxOff();
        }
    }
    if (way == "exit") {
        // "T 1" answered, and keyed long enough for rigctl to see it on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        std::exit(1);
    }
    for (;;) pause();
}

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;
using testing_support::FakeRigctld;
using testing_support::RealRigctld;

// The first child process of `pid` (the keying guard), or -1.
pid_t ChildOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

class KeyerExit : public ::testing::Test {
protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The child is this test program, or a copy of it at `program`.
    void Start(const std::string& way, const std::string& method, const std::string& target,
               const std::string& sysRoot = "", const std::string& program = "/proc/self/exe") {
        const char* argv[] = {program.c_str(), "--keyer-child", way.c_str(), method.c_str(), target.c_str(),
                              sysRoot.c_str(), nullptr};
        setenv("ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1:handle_abort=0", 1);
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        unsetenv("ASAN_OPTIONS");
    }
    int Reap(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return status;
    }
    pid_t pid_ = -1;
};

// Against Hamlib's rigctld, read back with rigctl: every way out leaves the rig
// released, SIGKILL included, which only the keying guard can answer.
TEST_F(KeyerExit, RealRigctldIsReleasedOnEveryWayOutKillIncluded) {
    struct Case {
        const char* way;
        int sig;
    } cases[] = {{"wait", SIGKILL}, {"wait", SIGTERM}, {"wait", SIGSEGV}, {"wait", SIGABRT}, {"exit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + (c.sig ? strsignal(c.sig) : ""));
        RealRigctld rigctld;
        ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
        Start(c.way, "rigctld", rigctld.Address());
        ASSERT_TRUE(rigctld.WaitForPtt("1", 5000));
        const auto trigger = std::chrono::steady_clock::now();
        if (c.sig) kill(pid_, c.sig);
        ASSERT_TRUE(rigctld.WaitForPtt("0", 5000));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trigger).count();
        std::printf("  %s: released %.0f ms after it (rigctl polling included)\n",
                    c.sig ? strsignal(c.sig) : "exit(1)", ms);
        if (c.sig == SIGKILL) {
            EXPECT_LT(ms, 1000) << "released within a second of SIGKILL";
        }
        if (c.sig == SIGTERM) {
            EXPECT_EQ(Reap(0), -1) << "the first one leaves the closing to the window";
            kill(pid_, SIGTERM);
        }
        EXPECT_NE(Reap(5000), -1);
        // The guard stays quiet once released: the rig can be keyed by others.
        rigctld.SetPtt(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(rigctld.Ptt(), "1") << "the guard never keys nor releases on its own";
    }
}

// Ctrl+C in the terminal reaches the guard too: it stays, and still releases
// when its keyer is killed. A keyer that closes normally ends it quietly.
TEST_F(KeyerExit, TheGuardOutlivesInterruptsAndEndsWithItsKeyer) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    Start("wait", "rigctld", rigctld.Address());
    ASSERT_TRUE(rigctld.WaitForPtt("1", 5000));
    const pid_t guard = ChildOf(pid_);
    ASSERT_GT(guard, 0);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) kill(guard, sig);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(kill(guard, 0), 0) << "the guard is still there";
    EXPECT_EQ(rigctld.Ptt(), "1");
    kill(pid_, SIGKILL);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 1000));
    EXPECT_NE(Reap(5000), -1);
    // Reparented and gone once it released: it is no longer any process's child.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (kill(guard, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(kill(guard, 0), 0) << "the guard has ended";
}

// A keying guard beside the program is taken only from a folder no one else
// can write to: in one that others can, a "guard" could be anyone's program.
// The installed one is then looked for, and without it nothing is keyed.
TEST_F(KeyerExit, AGuardBesideTheProgramIsTakenOnlyFromAFolderOfItsOwn) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    for (mode_t mode : {0755, 01777}) {
        SCOPED_TRACE(mode);
        char pattern[] = "/tmp/guard_folder_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::filesystem::path dir = pattern;
        ASSERT_EQ(::chmod(pattern, mode), 0);
        std::filesystem::copy_file("/proc/self/exe", dir / "keyer");
        std::filesystem::copy_file(TAMBLIN_BINARY_DIR "/tamblin-pttguard", dir / "tamblin-pttguard");
        Start("wait", "rigctld", rigctld.Address(), "", (dir / "keyer").string());
        if (mode == 0755) {
            EXPECT_TRUE(rigctld.WaitForPtt("1", 5000));
            EXPECT_GT(GuardOf(pid_), 0);
            kill(pid_, SIGKILL);
            EXPECT_TRUE(rigctld.WaitForPtt("0", 3000)) << "released by the guard beside it";
            Reap(5000);
        } else {
            const int status = Reap(10000);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "not opened: " << status;
            EXPECT_EQ(rigctld.Ptt(), "0");
        }
        std::filesystem::remove_all(dir);
    }
}

// A pseudo-terminal standing in for a CM108's hidraw node, raw; the master
// reads what the keyer and its guard write.
struct HidPty {
    HidPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        node = ptsname(master);
        int s = ::open(node.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
    ~HidPty() {
        if (master >= 0) ::close(master);
    }
    Bytes ReadUpTo(size_t n, int ms = 5000) {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            unsigned char buf[64];
            ssize_t k = ::read(master, buf, std::min(sizeof buf, n - got.size()));
            if (k > 0) got.insert(got.end(), buf, buf + k);
        }
        return got;
    }
    int master = -1;
    std::string node;
};

// A guard killed before Tx ON: the keyer is told, keys only with a new guard,
// and that one releases when the keyer is killed in its turn.
TEST_F(KeyerExit, AGuardKilledBeforeTxOnIsReplacedAndItsSuccessorReleases) {
    RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    Start("killguard", "rigctld", rigctld.Address());
    ASSERT_TRUE(rigctld.WaitForPtt("1", 5000)) << "exit status " << Reap(0);
    const pid_t guard = GuardOf(pid_);
    ASSERT_GT(guard, 0) << "a new guard stands";
    const auto trigger = std::chrono::steady_clock::now();
    kill(pid_, SIGKILL);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trigger).count();
    EXPECT_LT(ms, 1500);
    const int status = Reap(5000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "told of the guard's end: " << status;
}

// Ctrl+Z with a "T 1" still queued behind a slow rig's answer: the signal's
// own release goes out first, and the queued key-up after it. The stopped
// program must leave the rig released: the key-up dropped, the release's
// answer awaited before the stop.
TEST_F(KeyerExit, CtrlZLeavesTheRigReleasedWhenAKeyUpWasQueued) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(500);
    Start("tstp", "rigctld", server.Address());
    // "T 1" answered, then "T 0" sent with "T 1" queued behind it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.Commands().size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    kill(pid_, SIGTSTP);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, WUNTRACED), pid_);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Whatever the stopped program had sent is answered meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const Lines got = server.Commands();
    EXPECT_FALSE(server.Keyed()) << "stopped with the rig keyed";
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "T 0");
    kill(pid_, SIGCONT);
}

// The emergency release on another thread's signal tells the guard nothing: a
// key-up written meanwhile by the window's thread would otherwise be left to
// no one. The guard, still armed, releases again when the keyer dies.
TEST_F(KeyerExit, Cm108ReleaseFromASignalLeavesTheGuardArmed) {
    const Bytes off = {0x00, 0x00, 0x00, 0x04, 0x00}, on = {0x00, 0x00, 0x04, 0x04, 0x00};
    testing_support::FakeHidrawSysfs sysfs;
    HidPty pty;
    ASSERT_TRUE(sysfs.Register(pty.node));
    Start("signalrelease", "cm108", pty.node, sysfs.Root());
    Bytes keyed = off;
    keyed.insert(keyed.end(), on.begin(), on.end());
    keyed.insert(keyed.end(), off.begin(), off.end());
    ASSERT_EQ(pty.ReadUpTo(15), keyed) << "opened released, keyed, released by the signal path";
    kill(pid_, SIGKILL);
    EXPECT_EQ(pty.ReadUpTo(5, 3000), off) << "the guard writes the release again";
    EXPECT_NE(Reap(5000), -1);
}

TEST_F(KeyerExit, Cm108GetsTheReleaseReportOnTermFatalSignalsAndExit) {
    const Bytes off = {0x00, 0x00, 0x00, 0x04, 0x00}, on = {0x00, 0x00, 0x04, 0x04, 0x00};
    testing_support::FakeHidrawSysfs sysfs;  // the pseudo-terminals are hidraw nodes in it
    struct Case {
        const char* way;
        int sig;
    } cases[] = {{"wait", SIGKILL}, {"wait", SIGTERM}, {"wait", SIGSEGV}, {"exit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + (c.sig ? strsignal(c.sig) : ""));
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const std::string node = ptsname(master);
        int s = ::open(node.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
        ASSERT_TRUE(sysfs.Register(node));
        Start(c.way, "cm108", node, sysfs.Root());
        auto readUpTo = [&](size_t n) {
            Bytes got;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (got.size() < n && std::chrono::steady_clock::now() < end) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                unsigned char buf[64];
                // No more than asked: a release that follows stays for the next read.
                ssize_t k = ::read(master, buf, std::min(sizeof buf, n - got.size()));
                if (k > 0) got.insert(got.end(), buf, buf + k);
            }
            return got;
        };
        Bytes keyed = off;  // released at open, then keyed
        keyed.insert(keyed.end(), on.begin(), on.end());
        ASSERT_EQ(readUpTo(10), keyed);
        if (c.sig) kill(pid_, c.sig);
        // SIGKILL: the guard's own descriptor writes the release.
        EXPECT_EQ(readUpTo(5), off);
        if (c.sig == SIGTERM) {
            kill(pid_, SIGTERM);
            EXPECT_EQ(readUpTo(5), off) << "the second one releases again as it ends";
        }
        EXPECT_NE(Reap(5000), -1);
        // Nothing but the release after it: the guard, which a signal handler
        // tells nothing, may write it once more as the keyer ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Bytes after;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            unsigned char extra[16];
            // Once every side has closed, the master reads EIO.
            ssize_t k = ::poll(&p, 1, 0) > 0 ? ::read(master, extra, sizeof extra) : 0;
            if (k <= 0) break;
            after.insert(after.end(), extra, extra + k);
        }
        EXPECT_LE(after.size(), off.size()) << "at most one more release";
        EXPECT_EQ(after, Bytes(off.begin(), off.begin() + static_cast<long>(after.size()))) << "a key-up after the release";
        ::close(master);
    }
}

}  // namespace
