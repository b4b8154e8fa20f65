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

}  // namespace
