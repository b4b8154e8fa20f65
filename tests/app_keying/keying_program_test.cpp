// The real program keying Hamlib's rigctld (dummy rig, PTT through CAT), played
// by the driver preloaded into it, its PTT read back with rigctl: Tx ON and
// Tx OFF, and the ways the program can be stopped or lose its display while
// keyed. None may leave the rig keyed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/DrivenProgram.h"
#include "support/Process.h"
#include "support/RealRigctld.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::Child;
using testing_support::RealRigctld;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class KeyingProgram : public testing_support::DrivenProgramTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
        char pattern[] = "/tmp/app_keying_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "HOLVRANE.INI") << "G4ABC NONE NONE";
        std::ofstream(dir_ / "tamblin.conf") << "[ptt]\nmethod=rigctld\nrigctld=" << rigctld.Address() << "\n";
    }
    void TearDown() override {
        program.reset();
        xvfb.reset();
        fs::remove_all(dir_);
    }

    // Starts the program in the station's folder with the driver taking `steps`,
    // on `platform` ("offscreen", or "xcb" on the display `display`).
    void Start(const std::string& steps, const std::string& platform = "offscreen", const std::string& display = "") {
        Env env = {
            {"QT_QPA_PLATFORM", platform},
            {"PULSE_SERVER", (dir_ / "no-sound-server").string()},  // the desktop's sound is left alone
        };
        if (!display.empty()) env.emplace_back("DISPLAY", display);
        StartProgram(dir_, steps, env, false, ownGroup_);
    }
    // Tx ON and keyed, as rigctl reads the rig.
    void StartKeyed(const std::string& platform = "offscreen", const std::string& display = "") {
        Start("txon,hold,txoff,hold,exit", platform, display);
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(WaitForLog("txon Tx OFF", 60000)) << Log();
        ASSERT_TRUE(rigctld.WaitForPtt("1", 5000)) << rigctld.Ptt();
    }

    RealRigctld rigctld;
    bool ownGroup_ = false;  // the program in a process group of its own
    std::unique_ptr<Child> xvfb;
};

TEST_F(KeyingProgram, TxOnKeysTheRigAndTxOffReleasesIt) {
    StartKeyed();
    Go();
    ASSERT_TRUE(WaitForLog("txoff Tx ON", 10000)) << Log();
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    Go();
    EXPECT_EQ(program->Wait(30000), 0);
    EXPECT_EQ(rigctld.Ptt(), "0");
}

// No code of the program runs after SIGKILL: the keying guard releases.
TEST_F(KeyingProgram, KillMinusNineWhileKeyedIsReleasedByTheGuard) {
    StartKeyed();
    const auto kill = Clock::now();
    program->Signal(SIGKILL);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    const double ms = MsSince(kill);
    std::printf("  released %.0f ms after SIGKILL (rigctl's own time included)\n", ms);
    EXPECT_LT(ms, 1000);
    program->Wait(5000);
}

// The keying guard the program started, or -1.
pid_t GuardOf(pid_t program) {
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(program) + "/task")) {
        std::ifstream in(task.path() / "children");
        for (pid_t pid; in >> pid;) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            if (name == "pttguard") return pid;
        }
    }
    return -1;
}

// SIGKILL to the program's whole process group (`kill -9 -PGID`, a terminal's
// job killed): the guard is not in it, and releases within 1.5 s.
TEST_F(KeyingProgram, AProcessGroupKillWhileKeyedIsReleasedByTheGuard) {
    ownGroup_ = true;
    StartKeyed();
    const pid_t guard = GuardOf(program->Pid());
    ASSERT_GT(guard, 0);
    EXPECT_NE(getpgid(guard), program->Pid());
    const auto kill = Clock::now();
    program->SignalGroup(SIGKILL);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    const double ms = MsSince(kill);
    std::printf("  released %.0f ms after SIGKILL to the process group (rigctl's own time included)\n", ms);
    EXPECT_LT(ms, 1500);
    program->Wait(5000);
}

// Ctrl+Z: the transmission ends as Tx OFF ends it, then the program stops;
// it goes on receiving after SIGCONT.
TEST_F(KeyingProgram, CtrlZWhileKeyedReleasesThenStops) {
    StartKeyed();
    program->Signal(SIGTSTP);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    char state = '?';
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(program->Pid()) + "/stat");
        std::string pid, name;
        stat >> pid >> name >> state;
        if (state == 'T') break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state, 'T') << "stopped";
    EXPECT_EQ(rigctld.Ptt(), "0");
    program->Signal(SIGCONT);
    // Receiving again: the driver's Tx OFF finds "Tx ON" already, then exits.
    Go();
    EXPECT_TRUE(WaitForLog("txoff Tx ON", 10000)) << "Tx OFF had already run: " << Log();
    Go();
    EXPECT_EQ(program->Wait(30000), 0) << Log();
    EXPECT_EQ(rigctld.Ptt(), "0");
}

// The X server goes away while keyed: Qt ends the program, which releases on
// its way out (and the guard would, had nothing of it run).
TEST_F(KeyingProgram, ALostDisplayWhileKeyedReleases) {
    int n = 90;
    while (n < 200 && fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
    const std::string display = ":" + std::to_string(n);
    xvfb = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, "/dev/null");
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) << "Xvfb (xvfb) must be installed";
    StartKeyed("xcb", display);
    const auto lost = Clock::now();
    xvfb->Signal(SIGKILL);
    xvfb->Wait(5000);
    EXPECT_TRUE(rigctld.WaitForPtt("0", 5000));
    std::printf("  released %.0f ms after the X server was killed\n", MsSince(lost));
    EXPECT_NE(program->Wait(10000), -1) << "the program ended";
    EXPECT_EQ(rigctld.Ptt(), "0");
}

}  // namespace
