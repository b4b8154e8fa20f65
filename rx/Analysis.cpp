#include "rx/Analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/Canvas.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "rx/StationFinder.h"

namespace rx {
namespace {

constexpr double kTwoPi = 6.2831852;  // the value of 2*pi the window and tones use
constexpr int32_t kOverloadLimit = 32500;
constexpr int kStepsPerTick = 4;

// |X| of transform entry k (0-based) of the 1-based FFT array: squares and sum in
// extended precision, the root in double, stored as float.
inline float Magnitude(const float* data, int k) {
    const long double re = data[2 * k + 1];
    const long double im = data[2 * k + 2];
    return static_cast<float>(std::sqrt(static_cast<double>(re * re + im * im)));
}

}  // namespace

void FillMagnitudeRow(int speedIndex) {
    RxState& r = Rx();
    const float* data = r.FftData;
    float* row = r.MagnitudeRow;
    // A column is the largest of its transform entries.
    switch (speedIndex) {
    case 0:
    case 1:
        for (int c = 0; c < kColumns; ++c) row[c] = Magnitude(data, FirstEntry(4096) + c);
        break;
    case 2:
        for (int c = 0; c < kColumns; ++c) {
            const float a = Magnitude(data, FirstEntry(8192) + 2 * c);
            const float b = Magnitude(data, FirstEntry(8192) + 2 * c + 1);
            row[c] = a > b ? a : b;
        }
        break;
    default:
        for (int c = 0; c < kColumns; ++c) {
            float m = 0.0f;
            for (int e = 0; e < 4; ++e) {
                const float v = Magnitude(data, FirstEntry(16384) + 4 * c + e);
                if (v > m) m = v;
            }
            row[c] = m;
        }
        break;
    }
}

namespace {

// One analysis step: slide the window by S = N/8 decimated samples taken from
// `raw` (2S samples), transform, then the displays.
void AnalysisStep(const int16_t* raw, int speedIndex, platform::Canvas& waterfall, platform::Canvas& print) {
    RxState& r = Rx();
    const int n = r.FftSize;
    const int s = n / 8;
    int32_t* window = r.AnalysisWindow;

    std::memmove(window, window + s, sizeof(int32_t) * static_cast<size_t>(n - s));
    const int16_t* stepRaw = raw;
    for (int j = n - s; j < n; ++j, raw += 2) window[j] = (static_cast<int32_t>(raw[0]) + raw[1]) / 2;

    // The whole window is tested: one loud sample marks every step it stays in.
    bool overloaded = false;
    for (int i = 0; i < n; ++i) overloaded |= window[i] > kOverloadLimit || window[i] < -kOverloadLimit;

    // A window entry is an average of two 16-bit samples, so its product with a
    // float weight is exact in a double and rounds once to float.
    float* data = r.FftData;
    const float* w = r.HannWindow;
    for (int i = 0; i < n; ++i) {
        data[2 * i + 1] = static_cast<float>(static_cast<double>(window[i]) * w[i + 1]);
        data[2 * i + 2] = 0.0f;
    }
    Fft(data, n);

    // The reader takes every step as heard, overloaded or not.
    if (speedIndex >= 1 && speedIndex <= 3) {
        // The reader takes the samples before the pairs are averaged: the
        // average lets noise from 4 to 4.8 kHz fold onto the tones (up to
        // 0.8 dB at 1.5 kHz) and mixes both samples of a pair at one phase.
        std::copy(stepRaw, stepRaw + 2 * s, r.TickSamples[r.TickStep & 3]);
        EntryPowers(speedIndex, data, r.TickPower[r.TickStep & 3]);
    }

    if (!overloaded) {
        FillMagnitudeRow(speedIndex);
        PaintWaterfallRow(waterfall, speedIndex);
    } else {
        OverloadRow(waterfall);
    }
    HellPrintStep(print, speedIndex);
}

}  // namespace

void BuildHannWindow(int n) {
    float* w = Rx().HannWindow;
    for (int i = 1; i <= n; ++i) {
        const long double q = static_cast<long double>(i) * kTwoPi / n;
        const double c = std::cos(static_cast<double>(q));
        w[i] = static_cast<float>((1.0L - c) * 0.5L * 3.0517578125e-05L);
    }
}

bool TickHasWork(int speedIndex) {
    const RxState& r = Rx();
    if (!r.CaptureReady) return false;
    if (speedIndex < 0 || speedIndex > 3) return false;
    const uint32_t available = r.CaptureWrite - r.CaptureRead;
    return available >= static_cast<uint32_t>(r.BlocksPerTick);
}

void RunTick(int speedIndex, platform::Canvas& waterfall, platform::Canvas& print) {
    RxState& r = Rx();
    const int raw = r.FftSize / 4;  // raw samples per step; divides a block
    ScrollWaterfall(waterfall);
    for (int s = 0; s < kStepsPerTick; ++s) {
        // The tick's blocks are CaptureRead.. in consecutive slots; each step's
        // samples lie inside one block, read where they are.
        const int offset = s * raw;
        const uint32_t block = r.CaptureRead + static_cast<uint32_t>(offset / kBlockSamples);
        const int16_t* src = r.CaptureRing[block % kCaptureSlots] + offset % kBlockSamples;
        r.TickStep = s;
        AnalysisStep(src, speedIndex, waterfall, print);
    }
    r.CaptureRead += static_cast<uint32_t>(r.BlocksPerTick);
}

}  // namespace rx
