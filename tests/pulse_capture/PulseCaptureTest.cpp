// Live capture through the PortAudio layer from the private PulseAudio server:
// what is played into the null sink comes back through its monitor, the default
// source.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Canvas.h"
#include "platform/linux/LinuxDevices.h"
#include "pulse/PulseEnv.h"
#include "rx/Analysis.h"
#include "rx/Capture.h"
#include "rx/Display.h"
#include "rx/SpeedMode.h"
#include "rx/RxState.h"
#include "support/Fakes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kN = rx::kBlockSamples;

std::vector<int> QueueIds() {
    const rx::CaptureQueue& q = rx::CollectCaptureQueue();
    return std::vector<int>(q.entries, q.entries + q.count);
}

// A tone that rises from `from` Hz by `rate` Hz per second.
std::vector<int16_t> Chirp(double seconds, double from, double rate) {
    std::vector<int16_t> v(static_cast<size_t>(seconds * 11025));
    for (size_t i = 0; i < v.size(); ++i) {
        double t = i / 11025.0;
        v[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * (from * t + rate * t * t / 2)));
    }
    return v;
}

std::vector<int16_t> Tone(double seconds, double f) {
    std::vector<int16_t> v(static_cast<size_t>(seconds * 11025));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * f * i / 11025.0));
    return v;
}

// Mean frequency of a tone block from its zero crossings.
double CrossingFrequency(const int16_t* x, int n) {
    int crossings = 0;
    for (int i = 1; i < n; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
    return crossings * 11025.0 / (2.0 * n);
}

class PulseCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAMBLIN_REQUIRE_PULSE_SERVER();
        rx::ResetRxState();
        device = platform::MakePortAudioCapture();
        rx::SetCaptureDevice(device.get());
    }
    void TearDown() override {
        rx::StopCapture();
        rx::SetCaptureDevice(nullptr);
        device.reset();
    }
    // The user-interface side: pumps until `blocks` blocks are in the ring.
    bool PumpUntil(uint32_t blocks, double seconds) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (rx::Rx().CaptureWrite < blocks && Clock::now() < end) {
            if (!rx::CapturePumpStep()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return rx::Rx().CaptureWrite >= blocks;
    }

    testing_support::WarningRecorder warnings;
    std::unique_ptr<platform::CaptureDevice> device;
};

TEST(PulseCaptureQuiet, StartingAndStoppingTheLayerPrintsNothing) {
    TAMBLIN_REQUIRE_PULSE_SERVER();
    const std::string path = pulse_test::Dir() + "/capture_stderr.txt";
    testing_support::WarningRecorder warnings;
    uint32_t blocks = 0;
    {
        pulse_test::StderrToFile redirect(path);
        rx::ResetRxState();
        auto device = platform::MakePortAudioCapture();
        rx::SetCaptureDevice(device.get());
        rx::StartCapture(11025);
        auto end = Clock::now() + std::chrono::seconds(10);
        while (rx::Rx().CaptureWrite < 2 && Clock::now() < end)
            if (!rx::CapturePumpStep()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        blocks = rx::Rx().CaptureWrite;
        rx::StopCapture();
        rx::SetCaptureDevice(nullptr);
    }  // the device goes, and PortAudio with it
    EXPECT_EQ(pulse_test::ReadText(path), "");
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_GE(blocks, 2u);
}

TEST_F(PulseCaptureTest, SuccessiveBlocksCarryThePlayedToneInOrder) {
    // 100 Hz per second: successive blocks of 371.5 ms differ by 37 Hz.
    const std::string tone = pulse_test::Dir() + "/chirp.raw";
    ASSERT_TRUE(pulse_test::WriteRaw(tone, Chirp(30, 600, 100)));
    pulse_test::Child player;
    ASSERT_TRUE(pulse_test::PlayInto(player, tone));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    rx::StartCapture(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    rx::RxState& r = rx::Rx();
    // The first blocks may still hold the silence from before the tone.
    ASSERT_TRUE(PumpUntil(2, 10));
    const uint32_t first = r.CaptureWrite;
    std::vector<double> freq;
    for (uint32_t b = first; b < first + 6; ++b) {
        ASSERT_TRUE(PumpUntil(b + 1, 5)) << "block " << b;
        const int16_t* block = r.CaptureRing[b % 8];
        double f = CrossingFrequency(block, kN);
        freq.push_back(f);
        // One tone sweeping 37 Hz fills the block: its energy sits around f.
        double share = pulse_test::BandShare(block, kN, f - 30, f + 30);
        EXPECT_GT(share, 0.9) << "block " << b << " at " << f << " Hz";
        EXPECT_GT(pulse_test::MeanSquare(block, kN), 1e6) << "block " << b;
    }
    EXPECT_TRUE(r.CaptureReady == 1);
    for (size_t i = 1; i < freq.size(); ++i) {
        EXPECT_GT(freq[i] - freq[i - 1], 30) << "block " << first + i;
        EXPECT_LT(freq[i] - freq[i - 1], 45) << "block " << first + i;
    }
}

TEST_F(PulseCaptureTest, AnalysisOfCapturedBlocksPeaksInTheTonesColumn) {
    // Transform entry 743 of the 4096-point mode, 999.93 Hz, feeds column 224.
    const int column = 224;
    const std::string tone = pulse_test::Dir() + "/tone.raw";
    ASSERT_TRUE(pulse_test::WriteRaw(tone, Tone(30, (519 + column) * 5512.5 / 4096)));
    pulse_test::Child player;
    ASSERT_TRUE(pulse_test::PlayInto(player, tone));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_TRUE(rx::SelectSpeedProfile(1));
    rx::BuildHannWindow(rx::Rx().FftSize);
    rx::FillGreyPalette();
    rx::ComputeScrollRects(600, 81, 521, 433);
    rx::Rx().HellRow = 27;
    platform::MemoryCanvas waterfall(600, 81), print(521, 433);

    rx::StartCapture(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    // The user-interface thread's timers: pump, and tick when a block is there.
    // The window holds two blocks; the first ones may still be silence.
    std::vector<int> peaks;
    auto end = Clock::now() + std::chrono::seconds(15);
    for (int ticks = 0; ticks < 8 && Clock::now() < end;) {
        bool pumped = rx::CapturePumpStep();
        if (rx::TickHasWork(1)) {
            rx::RunTick(1, waterfall, print);
            const float* row = rx::Rx().MagnitudeRow;
            if (++ticks > 4) peaks.push_back(static_cast<int>(std::max_element(row, row + 600) - row));
        } else if (!pumped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_EQ(peaks, std::vector<int>(4, column));
}

TEST_F(PulseCaptureTest, PauseResumeAndStopAccountForEveryBufferOnce) {
    rx::StartCapture(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    ASSERT_TRUE(PumpUntil(1, 10));
    // A speed change's pause, queue and resume.
    rx::PauseCapture();
    rx::EmptyCaptureQueue();
    rx::QueueCaptureBuffers();
    rx::ResumeCapture();
    const uint32_t before = rx::Rx().CaptureWrite;
    ASSERT_TRUE(PumpUntil(before + 3, 10));
    // A transmit start: the pump no longer runs, so every buffer's id ends up in
    // the queue, each once.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto t0 = Clock::now();
    rx::StopCapture();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(150));
    std::vector<int> ids = QueueIds();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(rx::TakeCaptureFailure());
}

// Unloading the null sink takes its monitor away under the running stream.
TEST_F(PulseCaptureTest, LostSourceIsNoticedOnceWithoutHanging) {
    rx::StartCapture(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    ASSERT_TRUE(PumpUntil(1, 10));
    ASSERT_TRUE(pulse_test::Pactl("unload-module module-null-sink"));
    // Polled as the window's analysis timer does; after the first report, a
    // while longer to see it is not repeated.
    int failures = 0;
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        rx::CapturePumpStep();
        if (rx::TakeCaptureFailure() && ++failures == 1) end = Clock::now() + std::chrono::seconds(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto t0 = Clock::now();
    rx::StopCapture();
    auto stopTime = Clock::now() - t0;
    // Back for the tests that follow.
    pulse_test::Pactl("load-module module-null-sink sink_name=tamblin_null rate=11025 channels=1");
    pulse_test::Pactl("set-default-source tamblin_null.monitor");
    EXPECT_EQ(failures, 1);
    EXPECT_LT(stopTime, std::chrono::seconds(1));
    EXPECT_FALSE(rx::Rx().captureOpen);
}

}  // namespace

// Full malloc stacks, so that leaks made by the sound plugins' libraries, which
// are unloaded before the leak check, still show the ALSA frames the
// suppressions name.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
