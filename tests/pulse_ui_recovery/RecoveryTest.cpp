// The sound server goes away under a receiving window and comes back: the
// window warns once, reopens capture by itself and the print carries on. The
// test runs a private server of its own, in its own folder, so that stopping
// it disturbs no other test.
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/linux/LinuxDevices.h"
#include "pulse/PulseEnv.h"
#include "support/HellAudio.h"
#include "support/WindowFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ServerRecoveryTest : public testing_support::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        server_ = TAMBLIN_BINARY_DIR "/pulse_recovery";
        ASSERT_TRUE(StartServer());
        setenv("PULSE_SERVER", ("unix:" + server_ + "/native").c_str(), 1);
        setenv("HOME", (server_ + "/home").c_str(), 1);  // its .asoundrc sends ALSA's default there
        WriteFile("HOLVRANE.INI", "N0CALL NONE NONE\n");
    }
    void TearDown() override {
        form.reset();
        live_.reset();
        StopServer();
        WindowFixture::TearDown();
    }
    bool StartServer() {
        return std::system((std::string(TAMBLIN_SOURCE_DIR "/tests/pulse/start.sh ") + server_ + " >/dev/null").c_str()) == 0;
    }
    void StopServer() { std::system((std::string(TAMBLIN_SOURCE_DIR "/tests/pulse/stop.sh ") + server_).c_str()); }

    std::string server_;
    std::unique_ptr<platform::CaptureDevice> live_;
};

TEST_F(ServerRecoveryTest, ServerRestartWarnsOnceAndThePrintCarriesOn) {
    testing_support::TuneReceiver();
    const auto word = testing_support::HellAudio("HI", 1.0);
    rx::ResetRxState();
    tx::ResetTxState();
    const std::string raw = server_ + "_word.raw";
    ASSERT_TRUE(pulse_test::WriteRaw(raw, word));

    live_ = platform::MakePortAudioCapture();
    devices.capture = live_.get();
    TForm1& f = MakeForm();
    f.TrackBar1->setValue(6);
    ASSERT_TRUE(rx::Rx().captureOpen);
    ASSERT_TRUE(ProcessUntil([] { return rx::Rx().CaptureWrite >= 2; }, 10000));

    // The server goes; the window notices and keeps trying while it is away.
    StopServer();
    ASSERT_TRUE(ProcessUntil([&] { return !warnings.boxes.empty(); }, 10000));
    ProcessUntil([] { return false; }, 7000);
    EXPECT_TRUE(rx::CaptureRecovering());

    // Back again: capture runs again by itself within 10 s.
    ASSERT_TRUE(StartServer());
    const auto back = Clock::now();
    const uint32_t before = rx::Rx().CaptureWrite;
    ASSERT_TRUE(
        ProcessUntil([&] { return !rx::CaptureRecovering() && rx::Rx().CaptureWrite > before + 1; }, 15000));
    EXPECT_LT(Clock::now() - back, std::chrono::seconds(10));

    // Then a word played in prints whole.
    pulse_test::Child player;
    ASSERT_TRUE(player.Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                              "--device=tamblin_null", raw}));
    ProcessUntil([] { return false; }, int(word.size() / 11.025) + 3000);
    EXPECT_FALSE(rx::CaptureRecovering());

    const auto& print = *f.Image2;
    const auto reading =
        testing_support::ReadHellPrint(80, [&](int x, int y) { return print.Pixel(x + print.Width() - 80, y); }, 3);
    EXPECT_EQ(reading.text, "HI");
    using Box = std::pair<std::string, std::string>;
    EXPECT_EQ(warnings.boxes, (std::vector<Box>{{"Orvell Tamblin Program", "Audio Input Device Stopped"}}));
}

}  // namespace
