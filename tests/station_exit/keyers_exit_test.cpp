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
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/ExitRelease.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Keyer.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeRigctld.h"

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
using testing_support::FakeRigctld;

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

TEST_F(KeyerExit, RigctldGetsTheReleaseOnTermFatalSignalsAndExit) {
    struct Case {
        const char* way;
        int sig;
    } cases[] = {{"wait", SIGTERM}, {"wait", SIGSEGV}, {"wait", SIGABRT}, {"exit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + (c.sig ? strsignal(c.sig) : ""));
        FakeRigctld server;
        ASSERT_TRUE(server.Started());
        Start(c.way, "rigctld", server.Address());
        ASSERT_TRUE(server.WaitForCommands(1, 5000));
        if (c.sig) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // "T 1" answered
            kill(pid_, c.sig);
        }
        ASSERT_TRUE(server.WaitForCommands(2, 5000));
        EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
        if (c.sig == SIGTERM) {
            EXPECT_EQ(Reap(0), -1) << "the first one leaves the closing to the window";
            kill(pid_, SIGTERM);
        }
        EXPECT_NE(Reap(5000), -1);
    }
}

TEST_F(KeyerExit, Cm108GetsTheReleaseReportOnTermFatalSignalsAndExit) {
    const Bytes off = {0x00, 0x00, 0x00, 0x04, 0x00}, on = {0x00, 0x00, 0x04, 0x04, 0x00};
    struct Case {
        const char* way;
        int sig;
    } cases[] = {{"wait", SIGTERM}, {"wait", SIGSEGV}, {"exit", 0}};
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
        EXPECT_EQ(readUpTo(5), off);
        if (c.sig == SIGTERM) kill(pid_, SIGTERM);
        EXPECT_NE(Reap(5000), -1);
        ::close(master);
    }
}

}  // namespace
