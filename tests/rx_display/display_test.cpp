// Waterfall rows, Hell print steps and the tuning cursor, pixel by pixel.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Canvas.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "tx/TxState.h"

namespace {

using platform::Colour;
using rx::Rx;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kBlack = 0x000000;
constexpr Colour kRed = 0x0000FF;
constexpr Colour kCyan = 0xFFFF00;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        tx::ResetTxState();
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
        Rx().Gain = 4.0f;
        Rx().Threshold = 0.0f;
    }
    // Every pixel of the canvas that is not `ground`, as (x, y).
    static std::set<std::pair<int, int>> Marked(const platform::Canvas& c, Colour ground) {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < c.Height(); ++y)
            for (int x = 0; x < c.Width(); ++x)
                if (c.Pixel(x, y) != ground) out.insert({x, y});
        return out;
    }
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};
};

TEST_F(DisplayTest, DisplayLevelScalesAndClamps) {
    const struct {
        float gain, threshold, m;
        int level;
    } cases[] = {
        {4, 0, 63.9f, 255}, {4, 0, 64, 255},     {4, 0, 0.2f, 0},     {4, 0, 1e30f, 255},
        {4, 100, 25.24f, 0}, {4, 100, 25.25f, 1}, {4, 100, 25.5f, 2},  {4, 100, 50, 100},
        {0.01f, 0, 100, 0}, {0.01f, 0, 101, 1},  {100, 0, 2.55f, 254}, {100, 0, 2.56f, 255},
    };
    for (const auto& c : cases) {
        Rx().Gain = c.gain;
        Rx().Threshold = c.threshold;
        EXPECT_EQ(rx::DisplayLevel(c.m), c.level) << c.gain << " " << c.threshold << " " << c.m;
    }
    EXPECT_EQ(Rx().GreyPalette[255 - 100], 0x9B9B9Bu);
    EXPECT_EQ(Rx().GreyPalette[255], kWhite);
    EXPECT_EQ(Rx().GreyPalette[0], kBlack);
}

TEST_F(DisplayTest, ScrollRectsAndWaterfallScroll) {
    EXPECT_EQ(Rx().WaterfallSrcRect, (platform::Rect{0, 1, 600, 81}));
    EXPECT_EQ(Rx().WaterfallDstRect, (platform::Rect{0, 0, 600, 80}));
    EXPECT_EQ(Rx().HellSrcRect, (platform::Rect{2, 0, 521, 432}));
    EXPECT_EQ(Rx().HellDstRect, (platform::Rect{0, 0, 519, 432}));
    waterfall.SetPixel(5, 80, kRed);
    waterfall.SetPixel(6, 1, kCyan);
    rx::ScrollWaterfall(waterfall);
    EXPECT_EQ(waterfall.Pixel(5, 79), kRed);
    EXPECT_EQ(waterfall.Pixel(5, 80), kRed);  // the bottom row waits for its repaint
    EXPECT_EQ(waterfall.Pixel(6, 0), kCyan);
    EXPECT_EQ(waterfall.Pixel(6, 1), kWhite);
}

TEST_F(DisplayTest, WaterfallRowWithMarkers) {
    const struct {
        int cursor, mode;
        std::vector<std::pair<int, Colour>> marks;
    } cases[] = {
        {223, 1, {{211, kRed}, {223, kCyan}, {235, kRed}}},
        {223, 3, {{211, kRed}, {223, kCyan}, {235, kRed}}},
        {223, 0, {{203, kRed}, {223, kCyan}, {243, kRed}}},
        {600, 2, {{588, kRed}}},
        {600, 0, {{580, kRed}}},
        {1, 1, {{1, kCyan}, {13, kRed}}},
        {-15, 0, {{5, kRed}}},
    };
    for (const auto& c : cases) {
        SetUp();
        Rx().CursorColumn = c.cursor;
        Rx().MagnitudeRow[300] = 50.0f;  // level 200
        rx::PaintWaterfallRow(waterfall, c.mode);
        std::vector<std::pair<int, Colour>> marks;
        for (int x = 0; x < 600; ++x) {
            const Colour p = waterfall.Pixel(x, 80);
            if (x == 300 && c.cursor != 300) {
                EXPECT_EQ(p, 0x373737u);
                continue;
            }
            if (p != kWhite) marks.push_back({x, p});
        }
        EXPECT_EQ(marks, c.marks) << "cursor " << c.cursor << " mode " << c.mode;
        for (int y = 0; y < 80; ++y) ASSERT_EQ(waterfall.Pixel(0, y), kWhite);
    }
}

TEST_F(DisplayTest, OverloadRowIsAllRedWithoutMarkers) {
    Rx().CursorColumn = 223;
    rx::PaintWaterfallRow(waterfall, 1);
    rx::OverloadRow(waterfall);
    for (int x = 0; x < 600; ++x) ASSERT_EQ(waterfall.Pixel(x, 80), kRed) << x;
    EXPECT_EQ(Marked(waterfall, kWhite).size(), 600u);
}

// Which MagnitudeRow columns each print channel reads, found by lighting one
// column at a time.
TEST_F(DisplayTest, ChannelColumnsAroundPrintColumn223) {
    Rx().PrintColumn = 223;
    const struct {
        int mode, channel, first, last;
    } cases[] = {
        {1, 0, 214, 216}, {1, 3, 223, 225}, {1, 6, 232, 234}, {2, 0, 214, 216}, {2, 3, 223, 225},
        {2, 6, 232, 234}, {3, 0, 214, 216}, {3, 3, 223, 225}, {3, 6, 232, 234}, {0, 0, 203, 243},
    };
    for (const auto& c : cases) {
        int first = -1, last = -1;
        for (int col = 0; col < rx::kColumns; ++col) {
            std::fill_n(Rx().MagnitudeRow, rx::kColumns, 0.0f);
            Rx().MagnitudeRow[col] = 9.0f;
            if (rx::ChannelPeak(c.mode, c.channel) == 9.0f) {
                if (first < 0) first = col;
                EXPECT_TRUE(last < 0 || last == col - 1) << "gap before " << col;
                last = col;
            }
        }
        EXPECT_EQ(first, c.first) << "mode " << c.mode << " channel " << c.channel;
        EXPECT_EQ(last, c.last) << "mode " << c.mode << " channel " << c.channel;
    }
}

TEST_F(DisplayTest, ChannelPeakTakesTheLargest) {
    Rx().PrintColumn = 223;
    float* row = Rx().MagnitudeRow;
    row[223] = 3, row[224] = 5, row[225] = 5;
    EXPECT_EQ(rx::ChannelPeak(1, 3), 5.0f);
    row[225] = 4;
    EXPECT_EQ(rx::ChannelPeak(1, 3), 5.0f);
    EXPECT_EQ(rx::ChannelPeak(2, 3), 5.0f);
    row[225] = 6;
    for (int mode = 1; mode <= 3; ++mode) EXPECT_EQ(rx::ChannelPeak(mode, 3), 6.0f) << mode;
    EXPECT_EQ(rx::ChannelPeak(0, 0), 6.0f);
    std::fill_n(row, rx::kColumns, 0.0f);
    EXPECT_EQ(rx::ChannelPeak(0, 0), 0.0f);
}

TEST_F(DisplayTest, FourPixelsOfChannel2AtRow5) {
    Rx().PrintColumn = 223;
    Rx().HellRow = 5;
    const int k = 223 - 9 + 3 * 2;
    Rx().MagnitudeRow[k + 1] = 10.0f;  // Gain 4: level 40
    rx::HellPrintStep(print, 1);
    const std::set<std::pair<int, int>> expected = {{517, 117}, {518, 117}, {519, 145}, {520, 145}};
    EXPECT_EQ(Marked(print, kWhite), expected);
    EXPECT_EQ(print.Pixel(517, 117), Rx().GreyPalette[215]);
    EXPECT_EQ(print.Pixel(520, 145), Rx().GreyPalette[215]);
    EXPECT_EQ(Rx().HellRow, 4);
    // The reader gets the peak the print painted from, before gain and threshold.
    const float peaks[7] = {0, 0, 10.0f, 0, 0, 0, 0};
    for (int a = 0; a < 7; ++a) EXPECT_EQ(Rx().TickPeaks[0][a], peaks[a]) << a;
}

TEST_F(DisplayTest, TwentyEighthStepPaintsRowZeroThenScrolls) {
    Rx().PrintColumn = 223;
    Rx().Gain = 1.0f;
    // Step s (1-based) paints level 10 + s, so each row names the step that drew it.
    auto step = [&](int s) {
        std::fill_n(Rx().MagnitudeRow, rx::kColumns, static_cast<float>(10 + s));
        rx::HellPrintStep(print, 1);
    };
    auto colourOf = [&](int s) { return Rx().GreyPalette[255 - (10 + s)]; };
    for (int s = 1; s <= 27; ++s) step(s);
    EXPECT_EQ(Rx().HellRow, 0);
    EXPECT_EQ(print.Pixel(517, 27), colourOf(1));
    step(28);
    EXPECT_EQ(Rx().HellRow, 27);
    for (int row = 0; row < 28; ++row) {
        const Colour want = colourOf(28 - row);
        // Moved two pixels left: the upper half from 517/518, the lower from 519/520.
        ASSERT_EQ(print.Pixel(515, row), want) << row;
        ASSERT_EQ(print.Pixel(516, row), want) << row;
        ASSERT_EQ(print.Pixel(517, 28 + row), want) << row;
        ASSERT_EQ(print.Pixel(518, 28 + row), want) << row;
        // The two right-hand columns keep their pixels.
        ASSERT_EQ(print.Pixel(519, 28 + row), want) << row;
        // Band 6's lower half too.
        ASSERT_EQ(print.Pixel(517, 6 * 56 + 28 + row), want) << row;
    }
    EXPECT_EQ(print.Pixel(517, 0), kWhite);  // came from column 519, never painted there
    step(29);
    EXPECT_EQ(print.Pixel(517, 27), colourOf(29));
    EXPECT_EQ(print.Pixel(517, 26), kWhite);
    EXPECT_EQ(Rx().HellRow, 26);
}

// Column values c + 1, so a peak names the rightmost column read. Columns
// beyond 599 count as 0.
TEST_F(DisplayTest, CursorNearTheEdges) {
    for (int c = 0; c < rx::kColumns; ++c) Rx().MagnitudeRow[c] = static_cast<float>(c + 1);
    Rx().Gain = 0.25f;
    const struct {
        int mode, cursor, channel;
        float peak;
    } cases[] = {
        {0, 20, 0, 41},  {0, 19, 0, 0},    {0, -100, 0, 0},  {0, 590, 0, 600}, {0, 600, 0, 600},
        {0, 700, 0, 0},  {1, 9, 0, 3},     {1, 600, 0, 594}, {1, 600, 2, 600}, {1, 600, 3, 0},
        {1, 598, 6, 0},  {2, 600, 2, 600}, {3, 590, 6, 600}, {3, 600, 6, 0},   {1, 2147483647, 6, 0},
    };
    for (const auto& c : cases) {
        Rx().PrintColumn = c.cursor;
        EXPECT_EQ(rx::ChannelPeak(c.mode, c.channel), c.peak)
            << "mode " << c.mode << " cursor " << c.cursor << " channel " << c.channel;
    }

    // Left of column 9 the seven-channel modes print nothing, but the row still counts.
    for (int cursor : {8, 0, -50}) {
        platform::MemoryCanvas black(521, 433, kBlack);
        Rx().PrintColumn = cursor;
        Rx().HellRow = 0;
        rx::HellPrintStep(black, 2);
        EXPECT_TRUE(Marked(black, kBlack).empty()) << cursor;
        EXPECT_EQ(Rx().HellRow, 27);
    }
    // Mode 0 left of column 20 prints white.
    platform::MemoryCanvas black(521, 56, kBlack);
    Rx().PrintColumn = 19;
    rx::HellPrintStep(black, 0);
    const std::set<std::pair<int, int>> white = {{517, 27}, {518, 27}, {519, 55}, {520, 55}};
    EXPECT_EQ(Marked(black, kBlack), white);
    EXPECT_EQ(black.Pixel(517, 27), kWhite);
    // Every mode at the right edge and beyond, for all channels (ASan watches the reads).
    for (int mode = 0; mode < 4; ++mode)
        for (int cursor : {590, 599, 600, 610, 5000}) {
            Rx().CursorColumn = cursor;
            Rx().PrintColumn = cursor;
            rx::HellPrintStep(print, mode);
            rx::PaintWaterfallRow(waterfall, mode);
        }
}

TEST_F(DisplayTest, ReadoutAndCursorColumnOfAClick) {
    const struct {
        int x;
        const char* readout;
        int column;
    } cases[] = {
        {0, " 700.195", 1},   {1, " 701.541", 2},   {189, " 954.556", 190}, {190, " 955.902", 190},
        {197, " 965.323", 197}, {198, " 966.669", 199}, {300, "1103.943", 301}, {599, "1506.344", 600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rx::ReadoutAtX(c.x), c.readout) << c.x;
        rx::CursorClick(c.x);
        EXPECT_EQ(Rx().CursorColumn, c.column) << c.x;
        EXPECT_EQ(Rx().CursorFrequency, rx::FrequencyAtX(c.x)) << c.x;
    }
    EXPECT_EQ(rx::FrequencyAtX(190), 955.9020386f);
    EXPECT_EQ(rx::FrequencyAtX(599), 1506.3444824f);
    // Every column of the band: the marker at x + 1, except the stretch 190..197
    // where the float rounding lands just below the boundary; the print's middle
    // channel always starts at the clicked pixel.
    for (int x = 0; x < 600; ++x) {
        rx::CursorClick(x);
        EXPECT_EQ(Rx().CursorColumn, x >= 190 && x <= 197 ? x : x + 1) << x;
        EXPECT_EQ(Rx().PrintColumn, x) << x;
    }
    // Releases outside the waterfall apply without limit.
    rx::CursorClick(-10);
    EXPECT_LT(Rx().CursorColumn, 1);
    EXPECT_EQ(Rx().PrintColumn, -10);
    EXPECT_LT(Rx().CursorFrequency, 700.0f);
    rx::CursorClick(2147483647);
    EXPECT_GT(Rx().CursorColumn, 2000000000);
    EXPECT_GT(Rx().PrintColumn, 2000000000);
}

TEST_F(DisplayTest, TxFrequency1000Hz) {
    Rx().CursorFrequency = 1000.0f;
    rx::SetTxFrequency(1000.0f);
    EXPECT_EQ(Rx().CursorColumn, 223);
    EXPECT_EQ(Rx().PrintColumn, 223);
    EXPECT_EQ(static_cast<double>(Rx().PhaseIncrement), 0.5699034333229065);
}

// The canvas copy against a copy through a temporary, pixel by pixel: every
// direction of overlap, and rectangles reaching past the canvas on each side.
TEST(MemoryCanvasCopy, AsIfThroughATemporary) {
    const platform::Rect cases[][2] = {
        // dst, src
        {{0, 0, 519, 432}, {2, 0, 521, 432}},    // the print's scroll
        {{0, 0, 600, 80}, {0, 1, 600, 81}},      // the waterfall's scroll
        {{0, 3, 10, 9}, {0, 0, 10, 6}},          // down, overlapping
        {{3, 2, 9, 8}, {0, 0, 6, 6}},            // down and right
        {{-2, -3, 5, 4}, {1, 1, 8, 8}},          // landing partly off the canvas
        {{4, 4, 14, 14}, {-3, -2, 7, 8}},        // taken partly from off the canvas
        {{0, 0, 4, 4}, {20, 20, 24, 24}},        // nothing on the canvas
    };
    for (const auto& c : cases) {
        const platform::Rect& dst = c[0];
        const platform::Rect& src = c[1];
        const int w = 12, h = 10;
        platform::MemoryCanvas canvas(w, h);
        std::vector<Colour> before(static_cast<size_t>(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                before[static_cast<size_t>(y * w + x)] = static_cast<Colour>(y * 100 + x);
                canvas.SetPixel(x, y, static_cast<Colour>(y * 100 + x));
            }
        std::vector<Colour> expected = before;
        for (int y = src.top; y < src.bottom; ++y)
            for (int x = src.left; x < src.right; ++x) {
                const int tx = x + dst.left - src.left, ty = y + dst.top - src.top;
                if (x < 0 || y < 0 || x >= w || y >= h || tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
                expected[static_cast<size_t>(ty * w + tx)] = before[static_cast<size_t>(y * w + x)];
            }
        canvas.CopyRect(dst, src);
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) bad += canvas.Pixel(x, y) != expected[static_cast<size_t>(y * w + x)];
        EXPECT_EQ(bad, 0) << src.left << "," << src.top << " -> " << dst.left << "," << dst.top;
    }
}

}  // namespace
