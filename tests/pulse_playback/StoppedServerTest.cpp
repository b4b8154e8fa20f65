// A sound server that stops answering in the middle of a transmission (its
// process stopped): Tx OFF releases the keying first and is not held by the
// playback device's close, which the program leaves to finish on its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "platform/BoundedDevices.h"
#include "platform/MemoryCapture.h"
#include "platform/linux/LinuxDevices.h"
#include "pulse/PulseEnv.h"
#include "rx/Capture.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/Fakes.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TransmitControl.h"
#include "tx/TxState.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoControls : public tx::TransmitControls {
    void FocusSendBox() override {}
    void SetTransmitPumpRunning(bool) override {}
    void SetReceiveRunning(bool) override {}
    void SetTransmitButtonsEnabled(bool) override {}
    void SetCwIdEnabled(bool) override {}
    void SetSetUpEnabled(bool) override {}
    void SetSpeedGroupVisible(bool) override {}
    void ClearSendBox() override {}
};

// Stops the server's process while it lives, and lets it go on at the end.
class ServerStopped {
public:
    explicit ServerStopped(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~ServerStopped() { kill(pid_, SIGCONT); }

private:
    pid_t pid_;
};

TEST(StoppedServer, TxOffReleasesFirstAndIsNotHeldByThePlaybackClose) {
    TAMBLIN_REQUIRE_PULSE_SERVER();
    pid_t server = 0;
    std::ifstream(pulse_test::Dir() + "/pid") >> server;
    ASSERT_GT(server, 0);
    rx::ResetRxState();
    tx::ResetTxState();
    station::ResetStationState();
    ASSERT_TRUE(rx::SelectSpeedProfile(1));
    rx::Rx().SampleRate = 11025;
    tx::FillEdgeRamp();
    testing_support::FakeSerialPort port;
    station::SetPttDevice(&port);
    std::snprintf(station::Station().settings.PortName, 5, "%s", "COM1");
    station::OpenPttPort();
    platform::MemoryCapture capture;  // receive stays off the stopped server
    rx::SetCaptureDevice(&capture);
    const auto limit = platform::kDeviceCloseLimit;  // the open, bounded too, needs the real limit
    auto playback = platform::MakeBoundedPlayback(platform::MakePortAudioPlayback(), limit);
    tx::SetPlaybackDevice(playback.get());
    NoControls controls;
    testing_support::WarningRecorder warnings;

    tx::StartTransmit(controls);
    ASSERT_TRUE(warnings.boxes.empty()) << warnings.boxes[0].second;
    ASSERT_TRUE(port.lines);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the stream runs
    {
        ServerStopped stopped(server);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        port.events.clear();
        const auto t0 = Clock::now();
        auto off = std::async(std::launch::async, [&] { tx::StopTransmit(controls); });
        ASSERT_EQ(off.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Tx OFF held";
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("  Tx OFF with the sound server stopped took %.0f ms\n", ms);
        EXPECT_EQ(port.events, (std::vector<std::string>{"off"}));
        EXPECT_FALSE(port.lines);
        EXPECT_TRUE(capture.isOpen) << "receive resumed";
    }
    // Once the server answers again the device comes back.
    bool reopened = false;
    for (int i = 0; i < 100 && !reopened; ++i) {
        warnings.boxes.clear();
        tx::StartTransmit(controls);
        reopened = warnings.boxes.empty();
        tx::StopTransmit(controls);
        if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(reopened);
    tx::SetPlaybackDevice(nullptr);
    playback.reset();
    rx::StopCapture();
    rx::SetCaptureDevice(nullptr);
    station::SetPttDevice(nullptr);
}

}  // namespace
