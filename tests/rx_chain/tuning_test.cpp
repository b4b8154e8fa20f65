// Click-to-tune over the real analysis: a station that clicked pixel x sends a
// steady tone at FrequencyAtX(x); the receiving station clicks the same pixel,
// or the trace's darkest pixel, or puts the cyan marker on that pixel. In every
// case the print's middle band must carry the tone at its full level and be the
// strongest of the seven, for every x whose channels lie inside the row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/Heard.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

using rx::Rx;

constexpr int kFirstX = 10;
constexpr int kLastX = 589;

class TuningTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        tx::ResetTxState();
        tx::FillEdgeRamp();
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
    }
    // The transmitter's oscillator, sin(a * PhaseIncrement) * 30000, for the whole
    // analysis window, through the capture ring and two full ticks: every entry
    // of the window then holds the tone.
    void ReceiveTone(int mode, float phaseIncrement) {
        rx::RxState& r = Rx();
        r.CaptureWrite = r.CaptureRead = 0;
        uint32_t a = 0;
        for (int tick = 0; tick < 2; ++tick) {
            for (int b = 0; b < r.BlocksPerTick; ++b) {
                int16_t* slot = r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots];
                for (int i = 0; i < rx::kBlockSamples; ++i, ++a)
                    slot[i] = static_cast<int16_t>(static_cast<float>(std::sin(a * static_cast<double>(phaseIncrement))) *
                                                   30000.0f);
                r.CaptureWrite++;
            }
            r.CaptureReady = 1;
            ASSERT_TRUE(rx::TickHasWork(mode));
            rx::RunTick(mode, waterfall, print);
        }
    }
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};
};

// The middle band against the strongest other band, and against the trace's
// peak column, in dB.
struct Bands {
    double margin;  // band 3 over the best of bands 0-2 and 4-6
    double loss;    // the trace's peak over band 3
};

Bands MeasureBands(int mode) {
    float others = 0.0f;
    for (int a = 0; a < 7; ++a)
        if (a != 3) others = std::max(others, rx::ChannelPeak(mode, a));
    const float middle = rx::ChannelPeak(mode, 3);
    const float peak = *std::max_element(Rx().MagnitudeRow, Rx().MagnitudeRow + rx::kColumns);
    return {20.0 * std::log10(middle / others), 20.0 * std::log10(peak / middle)};
}

struct Worst {
    double margin = 1e9, loss = -1e9;
    int marginX = -1, lossX = -1;
    void Add(const Bands& b, int x) {
        if (b.margin < margin) margin = b.margin, marginX = x;
        if (b.loss > loss) loss = b.loss, lossX = x;
    }
};

TEST_F(TuningTest, ClickedToneIsInTheMiddleBandInEverySpeedMode) {
    // How the receiving operator tunes to the trace of the other station.
    enum { kSamePixel, kDarkestPixel, kMarkerOnTrace, kWays };
    const char* const names[kWays] = {"same pixel as the sender", "darkest pixel of the trace",
                                      "cyan marker on the darkest pixel"};
    for (int mode = 1; mode <= 3; ++mode) {
        testing_support::FakeSpeedControls controls;
        controls.item = mode;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);
        Worst worst[kWays];
        for (int x = kFirstX; x <= kLastX; ++x) {
            rx::CursorClick(x);  // the sender
            ReceiveTone(mode, Rx().PhaseIncrement);
            const float* row = Rx().MagnitudeRow;
            const int darkest = static_cast<int>(std::max_element(row, row + rx::kColumns) - row);

            worst[kSamePixel].Add(MeasureBands(mode), x);
            if (darkest >= kFirstX && darkest <= kLastX) {
                rx::CursorClick(darkest);
                worst[kDarkestPixel].Add(MeasureBands(mode), x);
                // The marker is drawn right of the clicked pixel (on it at 190..197).
                for (int click : {darkest - 1, darkest}) {
                    rx::CursorClick(click);
                    if (Rx().CursorColumn == darkest) {
                        worst[kMarkerOnTrace].Add(MeasureBands(mode), x);
                        break;
                    }
                }
            }
        }
        for (int way = 0; way < kWays; ++way) {
            const Worst& w = worst[way];
            std::printf("mode %d, %s: middle band at least %.1f dB above the others (x = %d), "
                        "at most %.2f dB below the trace's peak (x = %d)\n",
                        mode, names[way], w.margin, w.marginX, w.loss, w.lossX);
            // Every band reads all three of its columns, so a trace on the middle
            // band's first column also reaches the last column of the band below.
            // In "1.5 Char/min" two transform entries make a column and a tone
            // between columns k - 1 and k reaches both nearly whole: there the
            // middle band is only just the strongest.
            const double least = mode == 2 && way != kSamePixel ? 0.0 : 6.0;
            EXPECT_GT(w.margin, least) << "mode " << mode << ", " << names[way] << ", x = " << w.marginX;
            // The middle band reads the trace's darkest column itself.
            EXPECT_LT(w.loss, 0.01) << "mode " << mode << ", " << names[way] << ", x = " << w.lossX;
        }
    }
}

// A keyed signal spreads over a few hertz on either side of its tone, more than
// a steady one: the word "HI" sent from pixel x and received with a click on the
// same pixel. Over the whole word the middle band prints darkest, and every
// other band's darkest step stays this far below the middle band's.
TEST_F(TuningTest, ClickedHellWordPrintsInTheMiddleBand) {
    const struct {
        int mode;
        double margin;  // dB
    } modes[] = {{1, 6.0}, {2, 6.0}, {3, 6.0}};
    for (const auto& m : modes) {
        testing_support::FakeSpeedControls controls;
        controls.item = m.mode;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);
        for (int x : {15, 121, 190, 194, 300, 437, 585}) {
            rx::CursorClick(x);
            tx::ResetTxState();
            tx::FillEdgeRamp();
            for (char ch : std::string("HI")) tx::SendHellChar(static_cast<uint8_t>(ch));
            tx::TxState& t = tx::Tx();
            rx::RxState& r = Rx();
            r.CaptureWrite = r.CaptureRead = 0;
            std::fill_n(r.AnalysisWindow, rx::kMaxFftSize, 0);
            float darkest[7] = {};
            // The word, then a window's length of silence to let it out.
            const uint32_t total = (t.TxWrite - t.TxRead) + static_cast<uint32_t>(2 * r.FftSize);
            for (uint32_t done = 0; done < total;) {
                for (int b = 0; b < r.BlocksPerTick; ++b) {
                    int16_t* slot = r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots];
                    for (int i = 0; i < rx::kBlockSamples; ++i, ++done)
                        slot[i] = t.TxRead != t.TxWrite ? t.TxRing[t.TxRead++ & tx::kTxRingMask] : int16_t{0};
                    r.CaptureWrite++;
                }
                r.CaptureReady = 1;
                ASSERT_TRUE(rx::TickHasWork(m.mode));
                rx::RunTick(m.mode, waterfall, print);
                for (int s = 0; s < 4; ++s)
                    for (int a = 0; a < 7; ++a) darkest[a] = std::max(darkest[a], r.TickPeaks[s][a]);
            }
            float others = 0.0f;
            for (int a = 0; a < 7; ++a)
                if (a != 3) others = std::max(others, darkest[a]);
            const double margin = 20.0 * std::log10(darkest[3] / others);
            EXPECT_GT(margin, m.margin) << "mode " << m.mode << ", x = " << x;
            std::printf("mode %d, x = %d: middle band %.1f dB above the others\n", m.mode, x, margin);
        }
    }
}

// A steady tone stepped one transform entry at a time across the seven bands,
// cursor at 1000 Hz: the band it prints darkest in prints it at the tone's full
// level, A/32768 * N/4 * cos(pi f / 11025) (the Hann window's gain, and the
// averaging of sample pairs), within 0.1 dB, whichever band that is; and the
// band a heard message names for that tone is the same one.
TEST_F(TuningTest, ToneSteppedAcrossTheBandsPrintsWholeInOneBand) {
    for (int mode = 1; mode <= 3; ++mode) {
        testing_support::FakeSpeedControls controls;
        controls.item = mode;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);  // the cursor at 1000 Hz
        const int n = Rx().FftSize;
        const int perColumn = n / 4096;
        // Column c's entries are 519 p + (p - 1) + p c and the p - 1 above it
        // (p entries a column; 519, 1039, 2079 for column 0).
        const int firstEntry = 519 * perColumn + (perColumn - 1) + perColumn * (Rx().PrintColumn - 9);
        const int lastEntry = firstEntry + 21 * perColumn - 1;
        int printedIn[7] = {};
        for (int k = firstEntry; k <= lastEntry; ++k) {
            const double hz = k * 5512.5 / n;
            ReceiveTone(mode, static_cast<float>(2.0 * M_PI * hz / 11025.0));
            const double full = 30000.0 / 32768.0 * n / 4.0 * std::cos(M_PI * hz / 11025.0);
            float best = 0.0f;
            int band = -1;
            for (int a = 0; a < 7; ++a)
                if (rx::ChannelPeak(mode, a) > best) best = rx::ChannelPeak(mode, a), band = a;
            ASSERT_GE(band, 0);
            ++printedIn[band];
            // The reader names a station's band from its tone: the band it prints in.
            EXPECT_EQ(rx::PrintChannelAt(mode, Rx().PrintColumn, hz), band) << "mode " << mode << ", entry " << k;
            EXPECT_NEAR(20.0 * std::log10(best / full), 0.0, 0.1) << "mode " << mode << ", entry " << k;
        }
        // Beyond the seven bands, none.
        for (const int k : {firstEntry - 1, lastEntry + 1})
            EXPECT_EQ(rx::PrintChannelAt(mode, Rx().PrintColumn, k * 5512.5 / n), rx::kOutsideBands) << k;
        // Each band is the darkest for its own 3 p entries.
        for (int a = 0; a < 7; ++a) EXPECT_EQ(printedIn[a], 3 * perColumn) << "mode " << mode << ", band " << a;
    }
}

}  // namespace
