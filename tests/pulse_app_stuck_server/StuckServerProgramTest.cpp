// The real program on a sound server of its own that freezes (SIGSTOP) while
// Tx OFF reopens capture and is then killed: the window keeps answering, no
// thread spins, and SIGTERM still ends the program normally. Played by the
// driver preloaded into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/DrivenProgram.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// User and system processor time of a process so far, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3, utime 14 and stime 15.
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

class StuckServerProgram : public testing_support::DrivenProgramTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pulse_app_stuck_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(std::system((std::string(TAMBLIN_SOURCE_DIR "/tests/pulse/start.sh ") + (dir_ / "pulse").string() +
                               " >/dev/null")
                                  .c_str()),
                  0)
            << "pulseaudio and pactl must be installed";
        std::ifstream(dir_ / "pulse" / "pid") >> server_;
        ASSERT_GT(server_, 0);
        fs::create_directories(dir_ / "station");
        std::ofstream(dir_ / "station" / "HOLVRANE.INI") << "G4ABC NONE NONE";
    }
    void TearDown() override {
        program.reset();
        if (server_ > 0 && !serverKilled_) kill(server_, SIGCONT);  // stop.sh ends it
        std::system((std::string(TAMBLIN_SOURCE_DIR "/tests/pulse/stop.sh ") + (dir_ / "pulse").string() +
                     " >/dev/null 2>&1")
                        .c_str());
        fs::remove_all(dir_);
    }

    void Start(const std::string& steps) {
        StartProgram(dir_ / "station", steps,
                     {
                         {"PULSE_SERVER", "unix:" + (dir_ / "pulse" / "native").string()},
                         // ALSA's default device goes to that server through HOME's .asoundrc.
                         {"HOME", (dir_ / "pulse" / "home").string()},
                     },
                     true);
    }

    pid_t server_ = 0;
    bool serverKilled_ = false;
};

TEST_F(StuckServerProgram, TxOffOnAFrozenThenKilledServerLeavesTheWindowAnsweringAndSigtermEndsIt) {
    Start("txon,hold,txoff,hold,ping,hold");
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(WaitForLog("txon Tx OFF", 60000)) << Log();

    kill(server_, SIGSTOP);
    Go();  // Tx OFF: playback closes and capture reopens on the frozen server
    ASSERT_TRUE(WaitForLog("txoff Tx ON", 20000)) << "Tx OFF never returned: " << Log();
    // The reopen met the frozen server: it gave up with the usual warning.
    EXPECT_NE(Log().find("box Orvell Tamblin Program|Cannot Open Audio Input Device"), std::string::npos) << Log();

    kill(server_, SIGKILL);
    kill(server_, SIGCONT);
    serverKilled_ = true;
    const double cpu0 = CpuSeconds(program->Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = CpuSeconds(program->Pid()) - cpu0;
    std::printf("  processor time of the program over 2 s after the kill: %.2f s\n", cpu);
    EXPECT_LT(cpu, 0.6) << "a thread spins";

    Go();
    EXPECT_TRUE(WaitForLog("ping Tx ON", 5000)) << "the window does not answer: " << Log();

    const auto term = Clock::now();
    program->Signal(SIGTERM);
    const int code = program->Wait(3000);
    std::printf("  SIGTERM ended the program in %.2f s\n",
                std::chrono::duration<double>(Clock::now() - term).count());
    EXPECT_EQ(code, 0) << "SIGTERM did not end it normally within 3 s";
}

}  // namespace
