// The receive chain without a sound card: Hell text made by the transmitter's
// own glyph synthesis, fed block by block through the capture ring into the
// analysis ticks, printed, and read back from the print image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "support/HellReader.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

using rx::Rx;
using tx::Tx;

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        tx::ResetTxState();
        tx::FillEdgeRamp();
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
        Rx().HellRow = 27;
    }
    // The operator's choice of speed and the two sliders; the cursor at 1000 Hz.
    void Tune(int item, int sensitivity, int threshold) {
        controls.item = item;
        controls.sensitivity = sensitivity;
        controls.threshold = threshold;
        mode = item;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);
    }
    // Synthesizes `text` character by character and receives it `delay` samples
    // late: the ring's samples times `level` (the radio's audio path) plus white
    // Gaussian noise of standard deviation `sigma`, clipped to 16 bits as a sound
    // card would, pushed block by block as the capture pump does.
    void Receive(const std::string& text, double level, double sigma, int delay = 0) {
        std::mt19937 rng(2024);
        std::normal_distribution<double> noise(0.0, sigma);
        std::deque<double> audio(delay, 0.0);
        for (char ch : text) {
            tx::SendHellChar(static_cast<uint8_t>(ch));
            auto& t = Tx();
            for (; t.TxRead != t.TxWrite; ++t.TxRead) audio.push_back(t.TxRing[t.TxRead & tx::kTxRingMask] * level);
            while (audio.size() >= static_cast<size_t>(rx::kBlockSamples)) {
                auto& r = Rx();
                int16_t* slot = r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots];
                for (int i = 0; i < rx::kBlockSamples; ++i) {
                    const double v = audio.front() + (sigma > 0 ? noise(rng) : 0.0);
                    audio.pop_front();
                    slot[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
                }
                r.CaptureWrite++;
                r.CaptureReady = 1;
                while (rx::TickHasWork(mode)) rx::RunTick(mode, waterfall, print);
            }
        }
    }
    static void Report(const char* what, const testing_support::HellReading& reading) {
        std::printf("%s: read \"%s\" (phase %d, mean cost %.3f)\n", what, reading.text.c_str(), reading.phase,
                    reading.meanCost);
        for (const auto& g : reading.glyphs)
            std::printf("  '%c' score %.3f, runner-up '%c' %.3f\n", g.ch, g.score, g.runnerUp, g.runnerUpScore);
    }

    testing_support::FakeSpeedControls controls;
    int mode = 1;
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};
};

TEST_F(ChainTest, CleanSignalInMode1ReadsBackWithSpace) {
    // Full level: the tone peaks near 900 in its column; sensitivity 6 (Gain
    // 0.36) prints it black.
    Tune(1, 6, 0);
    // 1500 samples late: the glyph pixels start in the middle of a step.
    Receive("  HELLO W0RLD  ", 1.0, 0.0, 1500);
    const auto reading = testing_support::ReadHellPrint(print, 3);
    Report("mode 1, clean", reading);
    EXPECT_EQ(reading.text, "HELLO W0RLD");
    for (const auto& g : reading.glyphs) {
        EXPECT_GT(g.score, 0.85) << g.ch;
        EXPECT_GT(g.score - g.runnerUpScore, 0.1) << g.ch;
    }
    // Band 0 listens 12 Hz below the tone: only the faint splatter of the keying.
    EXPECT_EQ(testing_support::ReadHellPrint(print, 0).text, "");
}

TEST_F(ChainTest, Mode3ReadsAtMinus20dBIn2500Hz) {
    // Signal amplitude 600 while keyed (power 600^2/2); white noise over the whole
    // 0..5512.5 Hz band with 100 times that power in 2500 Hz of it:
    // sigma^2 = 100 * 180000 * 5512.5 / 2500.
    const double amplitude = 600.0;
    const double sigma = std::sqrt(100.0 * amplitude * amplitude / 2 * 5512.5 / 2500.0);
    Tune(3, 20, 80);
    Receive(" HELLO ", amplitude / 30000.0, sigma, 5000);
    const auto reading = testing_support::ReadHellPrint(print, 3);
    Report("mode 3, -20 dB", reading);
    EXPECT_EQ(reading.text, "HELLO");
    for (const auto& g : reading.glyphs) {
        EXPECT_GT(g.score, 0.85) << g.ch;
        EXPECT_GT(g.score - g.runnerUpScore, 0.05) << g.ch;
    }
}

}  // namespace
