// Hell glyph synthesis: lengths, silence, edge shaping and phase of the samples
// appended to the transmit ring.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rx/RxState.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

constexpr float kStep1000Hz = 0.5699034333229065f;

// Runs the synthesis straight into the transmit ring, with no playback to drain it. The 1000 Hz
// step and mode 1 set here are what the sample positions below assume: a pixel, one of the 14 rows
// of a column, then lasts 2048 samples.
class SynthTest : public ::testing::Test {
protected:
    void SetUp() override {
        tx::ResetTxState();
        rx::ResetRxState();
        rx::Rx().PhaseIncrement = kStep1000Hz;
        tx::FillEdgeRamp();
        SetMode(1);
    }
    // Changes FftSize alone, and with it the length of a pixel; the tone stays as it was.
    static void SetMode(int mode) { rx::Rx().FftSize = rx::kSpeedProfiles[mode].FftSize; }

    // Sends ch and returns the samples it appended.
    static std::vector<int16_t> Send(uint8_t ch) {
        const uint32_t from = tx::Tx().TxWrite;
        tx::SendHellChar(ch);
        std::vector<int16_t> out;
        // Compares with != rather than <, so the loop also ends correctly when TxWrite has wrapped
        // past 2^32 and is smaller than the starting value.
        for (uint32_t i = from; i != tx::Tx().TxWrite; ++i) out.push_back(tx::Tx().TxRing[i & tx::kTxRingMask]);
        return out;
    }

    // The unshaped tone value of tone sample a, as a float.
    static float Tone(uint32_t a) {
        // The phase is multiplied in double and the result rounded to float before any shaping.
        // The tests compare exact integers, so this order has to stay.
        return static_cast<float>(std::sin(static_cast<double>(a) * kStep1000Hz) * 30000.0);
    }
    static float Ramp(int i) { return tx::Tx().EdgeRamp[i]; }
};

TEST_F(SynthTest, EdgeRampHasItsTellingValues) {
    const float* r = tx::Tx().EdgeRamp;
    EXPECT_NEAR(r[0], 0.00024672, 1e-8);
    EXPECT_NEAR(r[1], 0.00098664, 1e-8);
    // The middle and end of the raised cosine come out as exactly 0.5 and 1; the small values at
    // the start are what makes an edge soft.
    EXPECT_EQ(r[49], 0.5f);
    EXPECT_NEAR(r[98], 0.99975330, 1e-7);
    EXPECT_EQ(r[99], 1.0f);
    for (int i = 1; i < tx::kEdgeRampSize; ++i) EXPECT_GT(r[i], r[i - 1]) << i;
}

TEST_F(SynthTest, FontEntriesAreWellFormed) {
    for (int ch = 0x21; ch <= 0x7E; ++ch) {
        const tx::HellGlyph* g = tx::HellFont(static_cast<uint8_t>(ch));
        ASSERT_NE(g, nullptr) << ch;
        EXPECT_GE(g->width, 2u) << ch;
        EXPECT_LE(g->width, 8u) << ch;
        EXPECT_EQ(g->columns[g->width - 1], 0u) << "last column blank, code " << ch;
        for (uint32_t c = 0; c < 9; ++c) {
            // A column has 14 rows in bits 0 to 13, so a higher bit would stand for a pixel that
            // does not exist.
            EXPECT_EQ(g->columns[c] >> 14, 0u) << ch;
            if (c >= g->width) {
                EXPECT_EQ(g->columns[c], 0u) << ch;
            }
        }
    }
    for (int ch = 'a'; ch <= 'z'; ++ch) {
        const tx::HellGlyph* lower = tx::HellFont(static_cast<uint8_t>(ch));
        const tx::HellGlyph* upper = tx::HellFont(static_cast<uint8_t>(ch - 'a' + 'A'));
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(lower->width, upper->width) << static_cast<char>(ch);
        for (int c = 0; c < 9; ++c) EXPECT_EQ(lower->columns[c], upper->columns[c]) << static_cast<char>(ch);
    }
    // Spot checks of the table against the printed shapes.
    EXPECT_EQ(tx::HellFont('L')->columns[0], 0x0FFCu);
    EXPECT_EQ(tx::HellFont('L')->columns[1], 0x000Cu);
    EXPECT_EQ(tx::HellFont('|')->width, 2u);
    EXPECT_EQ(tx::HellFont('~')->columns[3], 0x0300u);
    EXPECT_EQ(tx::HellFont('{')->columns[2], 0x380Eu);
    EXPECT_EQ(tx::HellFont('`')->columns[0], 0x0F00u);
}

TEST_F(SynthTest, AppendsWholeColumnsInEveryMode) {
    for (int mode = 0; mode < 4; ++mode) {
        SetMode(mode);
        const uint32_t n = static_cast<uint32_t>(rx::kSpeedProfiles[mode].FftSize);
        for (uint8_t ch : {' ', '|', 'A', 'M', '~'}) {
            // Each column takes 7 * FftSize samples, and a space counts as four columns, hence 28
            // * n. In mode 1, where FftSize is 4096, '|' with its two columns gives 57344.
            const uint32_t expected = ch == ' ' ? 28 * n : tx::HellFont(ch)->width * 7 * n;
            const std::vector<int16_t> s = Send(ch);
            EXPECT_EQ(s.size(), expected) << "mode " << mode << " char " << ch;
            // Playback takes whole blocks from the ring, so no character may leave a partial one.
            EXPECT_EQ(s.size() % tx::kBlockSamples, 0u);
            if (ch == ' ') {
                for (int16_t v : s) ASSERT_EQ(v, 0);
            }
        }
    }
    SetMode(3);
    // The longest case: 8 columns * 7 * 16384 samples.
    EXPECT_EQ(Send('M').size(), 917504u);
}

TEST_F(SynthTest, CodesWithoutAGlyphAppendNothing) {
    // Starts from a nonzero counter, so that a reset to 0 would be noticed as well as an advance.
    tx::Tx().TxWrite = 12288;
    std::vector<int> codes = {0x00, 0x0A, 0x0D, 0x1F, 0x7F};
    for (int c = 0x80; c <= 0xFF; ++c) codes.push_back(c);
    for (int c : codes) {
        tx::SendHellChar(static_cast<uint8_t>(c));
        EXPECT_EQ(tx::Tx().TxWrite, 12288u) << c;
    }
}

TEST_F(SynthTest, PhaseRestartsWithEveryCharacter) {
    const std::vector<int16_t> a1 = Send('A');
    const std::vector<int16_t> a2 = Send('A');
    EXPECT_EQ(a1, a2);
    EXPECT_EQ(Send('a'), a1);
    // "A" starts with row 3 of column 1: its first tone sample is sin(0) = 0.
    const uint32_t p = 2048;
    // Column 1 of "A" is 03FC, whose lowest set bit is bit 2. Rows 1 and 2 are silent, and the
    // tone starts after two pixels.
    EXPECT_EQ(a1[2 * p], 0);
    EXPECT_NE(a1[2 * p + 50], 0);
}

TEST_F(SynthTest, IsolatedPixelIsRampedAtBothEnds) {
    // Column 1 of "{" is 0080: row 8 alone; rows 1..7 and 9..14 silent.
    const uint32_t p = 2048;
    const std::vector<int16_t> s = Send('{');
    for (uint32_t i = 0; i < 7 * p; ++i) ASSERT_EQ(s[i], 0) << i;
    for (uint32_t i = 8 * p; i < 14 * p; ++i) ASSERT_EQ(s[i], 0) << i;
    const int16_t* px = &s[7 * p];
    // Rebuilds the pixel sample by sample. The lead-in factor depends on the distance from the
    // start and the tail factor on the distance m from the end, so k = 2047 has m = 0 and takes
    // the smallest factor, Ramp(0).
    for (uint32_t k = 0; k < p; ++k) {
        float x = Tone(k);
        if (k < 99) x = x * Ramp(static_cast<int>(k));
        const uint32_t m = p - 1 - k;
        if (m <= 99) x = x * Ramp(static_cast<int>(m));
        ASSERT_EQ(px[k], static_cast<int16_t>(x)) << k;
    }
    EXPECT_EQ(px[p - 1], static_cast<int16_t>(Tone(p - 1) * Ramp(0)));
    EXPECT_LE(std::abs(px[p - 1]), 8);
}

TEST_F(SynthTest, VerticalBarIsTwoShapedRuns) {
    // 1F3E: rows 2..6 and 9..13; the phase runs on across the silent rows 7 and 8.
    const uint32_t p = 2048;
    const std::vector<int16_t> s = Send('|');
    ASSERT_EQ(s.size(), 14u * 4096);
    // Rows count from 1 at the bottom, so row 2 starts one pixel into the column.
    auto pixel = [&](int row) { return &s[(row - 1) * p]; };
    for (int row : {1, 7, 8, 14}) {
        for (uint32_t k = 0; k < p; ++k) ASSERT_EQ(pixel(row)[k], 0) << row;
    }
    for (uint32_t k = 0; k < p; ++k) ASSERT_EQ(s[14 * p + k], 0) << "blank second column";

    struct Case {
        int row;       // pixel
        uint32_t k;    // sample within it
        uint32_t a;    // tone samples before it in the character
        float factor;  // shaping expected
    };
    // a counts tone samples only: rows 2 to 6 produce five pixels, so row 9 begins at 5 * p
    // although seven rows have gone by. Ramps belong to the ends of a run, which is why the joint
    // from row 2 to row 3 has factor 1 on both sides.
    const Case cases[] = {
        {2, 0, 0, Ramp(0)},                   {2, 98, 98, Ramp(98)},
        {2, 99, 99, 1.0f},                    {2, p - 1, p - 1, 1.0f},  // joint to row 3: plain
        {3, 0, p, 1.0f},                      {4, 1000, 2 * p + 1000, 1.0f},
        {6, p - 100, 5 * p - 100, Ramp(99)},  {6, p - 2, 5 * p - 2, Ramp(1)},
        {6, p - 1, 5 * p - 1, Ramp(0)},       {9, 0, 5 * p, Ramp(0)},
        {9, 60, 5 * p + 60, Ramp(60)},        {13, p - 1, 10 * p - 1, Ramp(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pixel(c.row)[c.k], static_cast<int16_t>(Tone(c.a) * c.factor)) << "row " << c.row << " k " << c.k;
    }
    // Inside a run no sample is attenuated below the plain tone.
    for (uint32_t k = 0; k < p; ++k) ASSERT_EQ(pixel(4)[k], static_cast<int16_t>(Tone(2 * p + k))) << k;
}

TEST_F(SynthTest, RingWrapsWithTheCounters) {
    const std::vector<int16_t> atStart = Send('W');
    // Both counters move together, so the ring counts as empty. "W" is 8 * 7 * 4096 = 229376
    // samples long: the first 32768 go in before the wrap, and TxWrite ends at 196608.
    tx::Tx().TxWrite = tx::Tx().TxRead = 0u - 8 * 4096;  // 2^32 minus eight blocks
    const std::vector<int16_t> acrossWrap = Send('W');
    EXPECT_EQ(acrossWrap, atStart);
    EXPECT_EQ(tx::Tx().TxWrite, static_cast<uint32_t>(atStart.size() - 8 * 4096));
}

TEST_F(SynthTest, ToneFollowsThePhaseIncrementOfTheCall) {
    const std::vector<int16_t> at1000 = Send('I');
    rx::Rx().PhaseIncrement = 0.7f;
    const std::vector<int16_t> other = Send('I');
    EXPECT_NE(other, at1000);
    // Column 1 of "I" starts at row 3 with a lead-in; row 4 sample 10 is plain tone.
    const uint32_t i = 3 * 2048 + 10, a = 2048 + 10;
    EXPECT_EQ(other[i], static_cast<int16_t>(static_cast<float>(std::sin(a * static_cast<double>(0.7f)) * 30000.0)));
}

}  // namespace
