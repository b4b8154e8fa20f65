// The emergency release of the other keying methods: a child keys a fake
// rigctld on a loopback port, or a pseudo-terminal standing in for a CM108's
// hidraw node, then leaves by a signal or exit(); the release must arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/ExitRelease.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Keyer.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/RealRigctld.h"

extern char** environ;

// The child: keys through `method` ("rigctld" at `target`, or "cm108" on the
// node `target`, GPIO 3), then leaves by `way` ("exit", or "wait" for a signal).
int RunKeyerChild(const std::string& way, const std::string& method, const std::string& target) {
    static int pipeFds[2] = {-1, -1};
    if (pipe(pipeFds) != 0) return 2;
    platform::InstallReleaseOnExit(&station::ReleaseKeyingFromSignal, pipeFds[1]);
    // Never destroyed: the exit handlers may use them to the very end.
    auto* rig = platform::MakeRigctldClient().release();
    auto* hid = platform::MakeHidrawDevice().release();
    station::SetKeyingDevices({nullptr, rig, hid});
    station::PttSettings& ptt = station::Station().ptt;
    if (method == "rigctld") {
        ptt.method = station::PttMethod::Rigctld;
        ptt.rigctld = target;
    } else {
        ptt.method = station::PttMethod::Cm108;
        ptt.cm108Device = target;
    }
    station::OpenPttPort();
    if (!station::Station().PttPortOpen) return 3;
    station::PttOn();
    if (way == "exit") {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // "T 1" answered
        std::exit(1);
    }
    for (;;) pause();
}

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;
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
    void Start(const std::string& way, const std::string& method, const std::string& target) {
        const char* argv[] = {"/proc/self/exe", "--keyer-child", way.c_str(), method.c_str(), target.c_str(),
                              nullptr};
        setenv("ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1:handle_abort=0", 1);
        ASSERT_EQ(posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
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

TEST_F(KeyerExit, Cm108GetsTheReleaseReportOnTermFatalSignalsAndExit) {
    const Bytes off = {0x00, 0x00, 0x00, 0x04, 0x00}, on = {0x00, 0x00, 0x04, 0x04, 0x00};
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
        Start(c.way, "cm108", node);
        auto readUpTo = [&](size_t n) {
            Bytes got;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (got.size() < n && std::chrono::steady_clock::now() < end) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                unsigned char buf[64];
                ssize_t k = ::read(master, buf, sizeof buf);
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
        // Nothing after the release: it is the last write.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pollfd p{master, POLLIN, 0};
        unsigned char extra[16];
        // Once every side has closed, the master reads EIO: nothing was left.
        EXPECT_LE(::poll(&p, 1, 0) > 0 ? ::read(master, extra, sizeof extra) : 0, 0) << "a write after the release";
        ::close(master);
    }
}

}  // namespace
