#include "rx/Display.h"

#include <cstdint>

#include "platform/Canvas.h"
#include "rx/RxState.h"

namespace rx {
namespace {

constexpr platform::Colour kCursorColour = 0xFFFF00;  // cyan
constexpr platform::Colour kRed = 0x0000FF;

// MagnitudeRow[c], or 0 for a column outside the row: a cursor near either end of
// the band asks for channel columns the waterfall does not have.
float ColumnValue(int64_t c) {
    if (c < 0 || c >= kColumns) return 0.0f;
    return Rx().MagnitudeRow[c];
}

platform::Colour LevelColour(float magnitude) { return Rx().GreyPalette[255 - DisplayLevel(magnitude)]; }

}  // namespace

void FillGreyPalette() {
    for (uint32_t i = 0; i < 256; ++i) Rx().GreyPalette[i] = i * 0x010101u;
}

int DisplayLevel(float magnitude) {
    const RxState& r = Rx();
    // Two floats multiply exactly in a double. The range check only keeps the
    // conversion defined; any product that large clamps to 255 below anyway.
    double product = static_cast<double>(magnitude) * static_cast<double>(r.Gain);
    if (!(product > -1e9)) product = -1e9;
    if (product > 1e9) product = 1e9;
    const int32_t t = static_cast<int32_t>(product);
    int32_t v = static_cast<int32_t>(static_cast<double>(t) - static_cast<double>(r.Threshold));
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return v;
}

void ComputeScrollRects(int waterfallWidth, int waterfallHeight, int printWidth, int printHeight) {
    RxState& r = Rx();
    r.WaterfallSrcRect = {0, 1, waterfallWidth, waterfallHeight};
    r.WaterfallDstRect = {0, 0, waterfallWidth, waterfallHeight - 1};
    r.HellSrcRect = {2, 0, printWidth, printHeight - 1};
    r.HellDstRect = {0, 0, printWidth - 2, printHeight - 1};
}

void ScrollWaterfall(platform::Canvas& waterfall) {
    const RxState& r = Rx();
    waterfall.CopyRect(r.WaterfallDstRect, r.WaterfallSrcRect);
}

void PaintWaterfallRow(platform::Canvas& waterfall, int speedIndex) {
    const RxState& r = Rx();
    const int y = waterfall.Height() - 1;
    for (int c = 0; c < kColumns; ++c) waterfall.SetPixel(c, y, LevelColour(r.MagnitudeRow[c]));
    const int64_t cursor = r.CursorColumn;
    const int64_t d = speedIndex == 0 ? kWideBandMarks : kBandsMarks;
    auto marker = [&](int64_t x, platform::Colour colour) {
        if (x >= 0 && x < kColumns) waterfall.SetPixel(static_cast<int>(x), y, colour);
    };
    marker(cursor, kCursorColour);
    marker(cursor - d, kRed);
    marker(cursor + d, kRed);
}

void OverloadRow(platform::Canvas& waterfall) {
    const int y = waterfall.Height() - 1;
    for (int c = 0; c < kColumns; ++c) waterfall.SetPixel(c, y, kRed);
}

float ChannelPeak(int speedIndex, int channel) {
    const int64_t base = Rx().PrintColumn;
    if (speedIndex == 0) {
        // One wide channel; left of column 0 there is nothing to take, so it stays 0.
        float peak = 0.0f;
        if (base - kWideBandReach < 0) return peak;
        for (int64_t c = base - kWideBandReach; c <= base + kWideBandReach; ++c) {
            const float v = ColumnValue(c);
            if (v > peak) peak = v;
        }
        return peak;
    }
    // Every channel takes all three of its columns in every mode, so a tone
    // anywhere across the seven bands prints whole in the band nearest to it.
    const int64_t k = BandFirstColumn(base, channel);
    float peak = ColumnValue(k);
    for (int i = 1; i < kBandColumns; ++i) {
        const float v = ColumnValue(k + i);
        if (!(peak >= v)) peak = v;
    }
    return peak;
}

void HellPrintStep(platform::Canvas& print, int speedIndex) {
    RxState& r = Rx();
    const int w = print.Width();
    const int channels = speedIndex == 0 ? 1 : kPrintBands;
    // Left of the band the seven channels start below column 0: nothing is printed
    // in such a step, while the row still counts.
    const bool inBand = speedIndex == 0 || BandFirstColumn(r.PrintColumn, 0) >= 0;
    float* peaks = r.TickPeaks[r.TickStep & 3];
    for (int a = 0; a < 7; ++a) peaks[a] = 0.0f;
    for (int a = 0; inBand && a < channels; ++a) {
        const float peak = ChannelPeak(speedIndex, a);
        peaks[a] = peak;
        const platform::Colour colour = LevelColour(peak);
        const int top = kBandRows * a + r.HellRow;
        print.SetPixel(w - 4, top, colour);
        print.SetPixel(w - 3, top, colour);
        print.SetPixel(w - 2, top + kPrintRows, colour);
        print.SetPixel(w - 1, top + kPrintRows, colour);
    }
    r.HellRow -= 1;
    if (r.HellRow < 0) {
        r.HellRow = kPrintRows - 1;
        print.CopyRect(r.HellDstRect, r.HellSrcRect);
    }
}

}  // namespace rx
