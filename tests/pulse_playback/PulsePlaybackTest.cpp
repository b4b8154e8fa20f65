// Transmit audio through the PortAudio playback layer into the private server's
// null sink, recorded again from its monitor with parec.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "pulse/PulseEnv.h"
#include "rx/Cursor.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "support/Fakes.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace {

using Clock = std::chrono::steady_clock;

class PulsePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAMBLIN_REQUIRE_PULSE_SERVER();
        rx::ResetRxState();
        tx::ResetTxState();
        // Speed mode 1: N = 4096, a Hell pixel lasts 2048 samples. Tone at 1000 Hz.
        ASSERT_TRUE(rx::SelectSpeedProfile(1));
        tx::FillEdgeRamp();
        rx::Rx().CursorFrequency = 1000.0f;
        rx::SetTxFrequency(1000.0f);
        device = platform::MakePortAudioPlayback();
        tx::SetPlaybackDevice(device.get());
    }
    void TearDown() override {
        tx::Tx().TxActive = 0;
        tx::StopPlayback();
        tx::SetPlaybackDevice(nullptr);
        device.reset();
    }

    testing_support::WarningRecorder warnings;
    std::unique_ptr<platform::PlaybackDevice> device;
};

TEST_F(PulsePlaybackTest, GlyphPlaysGaplessAtTheCursorToneWithTheFontsPattern) {
    const uint8_t ch = '|';  // two columns: rows 2-6 and 9-13 set, then a blank one
    const tx::HellGlyph& glyph = *tx::HellFont(ch);
    constexpr int kPixel = 2048;

    // What the synthesis puts into the ring, for comparing the recording with.
    tx::SendHellChar(ch);
    tx::TxState& t = tx::Tx();
    std::vector<int16_t> expected;
    for (uint32_t i = t.TxRead; i != t.TxWrite; ++i) expected.push_back(t.TxRing[i & tx::kTxRingMask]);
    ASSERT_EQ(expected.size(), glyph.width * 14u * kPixel);
    t.TxWrite = t.TxRead = 0;

    const std::string recording = pulse_test::Dir() + "/playback.raw";
    pulse_test::Child recorder;
    ASSERT_TRUE(pulse_test::RecordFrom(recorder, recording));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Transmit start, then the playback pump as the window's 10 ms timer runs it;
    // the text queue's step sends the character once the backlog allows.
    t.TxActive = 1;
    tx::StartPlayback(11025);
    ASSERT_TRUE(warnings.boxes.empty());
    bool sent = false;
    int silentRefills = 0;
    auto end = Clock::now() + std::chrono::seconds(30);
    while (silentRefills < 3 && Clock::now() < end) {
        if (!tx::PlaybackPumpHasWork()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bool drained = sent && tx::Backlog() == 0;
        tx::FillPlaybackBuffer([&] {
            if (!sent && tx::Backlog() <= tx::kRefillThreshold) {
                tx::SendHellChar(ch);
                sent = true;
            }
        });
        silentRefills += drained;
    }
    ASSERT_EQ(silentRefills, 3) << "playback stalled";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the host's own latency
    t.TxActive = 0;
    tx::StopPlayback();
    recorder.Stop();
    EXPECT_FALSE(tx::TakePlaybackFailure());

    const std::vector<int16_t> rec = pulse_test::ReadRaw(recording);
    // The glyph starts with an empty pixel; the first loud sample lies in the
    // rising edge of the first pixel that is set.
    int firstOn = 0;
    while (!((glyph.columns[firstOn / 14] >> (firstOn % 14)) & 1u)) ++firstOn;
    size_t onset = 0;
    while (onset < rec.size() && std::abs(rec[onset]) < 3000) ++onset;
    size_t expectedOnset = 0;
    while (std::abs(expected[expectedOnset]) < 3000) ++expectedOnset;
    ASSERT_GE(onset, expectedOnset) << "no tone recorded";
    const size_t start = onset - expectedOnset;
    ASSERT_LE(start + expected.size(), rec.size()) << "recording too short";
    ASSERT_EQ(expectedOnset / kPixel, static_cast<size_t>(firstOn));

    // Pixel by pixel, bottom row first: the cursor tone where the font has a dot.
    std::vector<int> heard, font;
    double minShare = 1.0;
    for (uint32_t c = 0; c < glyph.width; ++c) {
        for (int row = 0; row < 14; ++row) {
            const int16_t* px = rec.data() + start + (c * 14 + row) * kPixel + 200;
            const int n = kPixel - 400;
            const double e = pulse_test::ToneEnergy(px, n, 1000.0);
            heard.push_back(e > 30000.0 * 30000.0 / 4 / 4);
            font.push_back((glyph.columns[c] >> row) & 1u);
            if (font.back()) minShare = std::min(minShare, 2 * e / pulse_test::MeanSquare(px, n));
        }
    }
    EXPECT_EQ(heard, font);
    EXPECT_GT(minShare, 0.95);

    // Buffer after buffer without a gap: the ring's samples, in order, unchanged.
    int mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) mismatches += std::abs(rec[start + i] - expected[i]) > 1;
    EXPECT_EQ(mismatches, 0);
}

TEST_F(PulsePlaybackTest, StopReturnsBothQueuedBuffersAtOnceQuietly) {
    const std::string path = pulse_test::Dir() + "/playback_stderr.txt";
    pulse_test::StderrToFile redirect(path);
    tx::TxState& t = tx::Tx();
    t.TxActive = 1;
    tx::StartPlayback(11025);
    // Both buffers queued: the second primed one and the first refilled.
    auto end = Clock::now() + std::chrono::seconds(10);
    while (!tx::PlaybackPumpHasWork() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(tx::PlaybackPumpHasWork());
    tx::FillPlaybackBuffer(nullptr);
    EXPECT_EQ(t.PlaybackDone[0] + t.PlaybackDone[1], 0);
    // With TxActive still set, the done reports of the reset show in the flags.
    auto t0 = Clock::now();
    tx::StopPlayback();
    auto took = Clock::now() - t0;
    redirect.Restore();
    EXPECT_LT(took, std::chrono::milliseconds(150));
    EXPECT_EQ(t.PlaybackDone[0], 1);
    EXPECT_EQ(t.PlaybackDone[1], 1);
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_EQ(pulse_test::ReadText(path), "");
}

}  // namespace

// Full malloc stacks, so that leaks made by the sound plugins' libraries, which
// are unloaded before the leak check, still show the ALSA frames the
// suppressions name.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
