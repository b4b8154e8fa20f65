// The receive analysis: transform, window, column table, tick bookkeeping and overload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "tx/TxState.h"

namespace {

using rx::Rx;
constexpr platform::Colour kRed = 0x0000FF;

class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        tx::ResetTxState();
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
    }
    void Mode(int item) {
        controls.item = item;
        mode = item;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);
    }
    // As the capture pump does: the next ring slot, the counter, the ready flag.
    void PushBlock(const std::vector<int16_t>& samples) {
        auto& r = Rx();
        std::copy_n(samples.begin(), rx::kBlockSamples, r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots]);
        r.CaptureWrite++;
        r.CaptureReady = 1;
    }
    int RunTicks() {
        int ticks = 0;
        while (rx::TickHasWork(mode)) {
            rx::RunTick(mode, waterfall, print);
            ++ticks;
        }
        return ticks;
    }
    bool BottomRowAllRed() const {
        for (int x = 0; x < 600; ++x)
            if (waterfall.Pixel(x, 80) != kRed) return false;
        return true;
    }

    testing_support::FakeSpeedControls controls;
    int mode = 1;
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};
};

TEST(GainTest, SliderPositionsGiveTheExactFloats) {
    const struct {
        int position;
        double gain;
    } cases[] = {{1, 0.009999999776482582}, {20, 4.0}, {33, 10.890000343322754}, {100, 100.0}};
    for (const auto& c : cases) EXPECT_EQ(static_cast<double>(rx::GainForPosition(c.position)), c.gain) << c.position;
}

TEST(HannWindowTest, EndsAndMiddleOfEachSize) {
    rx::ResetRxState();
    for (int n : {4096, 8192, 16384}) {
        rx::BuildHannWindow(n);
        const float* w = Rx().HannWindow;
        EXPECT_EQ(w[n / 2], 0x1p-15f) << n;
        EXPECT_GT(w[n], 0.0f) << n;  // 6.2831852 is not quite 2*pi
        EXPECT_NEAR(w[n], 8.809e-20, 0.001e-20) << n;  // 1 - cos(6.2831852) in double
        EXPECT_FLOAT_EQ(w[n / 4], 0.5f * 0x1p-15f) << n;
    }
    rx::BuildHannWindow(4096);
    EXPECT_NEAR(Rx().HannWindow[1], 1.80e-11, 0.01e-11);
}

// The transform against a direct sum in double, X[k] = sum x[n] e^(+2 pi i nk/N).
TEST(FftTest, MatchesDirectTransformOnRandomInput) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n : {8, 64, 4096, 16384}) {
        std::vector<float> data(2 * n + 1);
        std::vector<std::complex<double>> x(n);
        for (int i = 0; i < n; ++i) {
            x[i] = {u(rng), u(rng)};
            data[2 * i + 1] = static_cast<float>(x[i].real());
            data[2 * i + 2] = static_cast<float>(x[i].imag());
        }
        rx::Fft(data.data(), n);

        std::vector<std::complex<double>> twiddle(n);
        for (int i = 0; i < n; ++i) twiddle[i] = std::polar(1.0, 2.0 * M_PI * i / n);
        double worst = 0.0;
        const int bins = std::min(n, 256);
        for (int b = 0; b < bins; ++b) {
            const int k = static_cast<int>((static_cast<int64_t>(b) * n / bins + b) % n);
            std::complex<double> sum = 0.0;
            for (int i = 0; i < n; ++i) sum += x[i] * twiddle[(static_cast<int64_t>(i) * k) % n];
            const std::complex<double> got(data[2 * k + 1], data[2 * k + 2]);
            worst = std::max(worst, std::abs(got - sum));
        }
        // Relative to the size of a typical output value, sqrt(N) * rms(x).
        const double scale = std::sqrt(n * 2.0 / 3.0);
        EXPECT_LT(worst / scale, 1e-5) << "N = " << n;
    }
}

TEST(ColumnTableTest, MagnitudesPerMode) {
    rx::ResetRxState();
    float* data = Rx().FftData;
    auto set = [&](int entry, float re, float im) {
        data[2 * entry + 1] = re;
        data[2 * entry + 2] = im;
    };
    const float* row = Rx().MagnitudeRow;

    set(519 + 5, 3, 4);
    set(519 + 599, -6, 8);
    rx::FillMagnitudeRow(1);
    EXPECT_EQ(row[5], 5.0f);
    EXPECT_EQ(row[599], 10.0f);
    EXPECT_EQ(row[4], 0.0f);

    std::fill_n(data, 2 * rx::kMaxFftSize + 1, 0.0f);
    set(1039 + 2 * 7, 3, 4);  // a == b
    set(1040 + 2 * 7, 4, 3);
    set(1039 + 2 * 8, 6, 8);  // a > b
    set(1040 + 2 * 8, 3, 4);
    set(1040 + 2 * 9, 0, 2);  // b > a
    rx::FillMagnitudeRow(2);
    EXPECT_EQ(row[7], 5.0f);
    EXPECT_EQ(row[8], 10.0f);
    EXPECT_EQ(row[9], 2.0f);
    EXPECT_EQ(row[10], 0.0f);

    std::fill_n(data, 2 * rx::kMaxFftSize + 1, 0.0f);
    const float col10[4] = {1, 3, 2, 0};
    for (int e = 0; e < 4; ++e) set(2079 + 4 * 10 + e, col10[e], 0);
    set(2082 + 4 * 12, 0, -7);
    rx::FillMagnitudeRow(3);
    EXPECT_EQ(row[10], 3.0f);
    EXPECT_EQ(row[11], 0.0f);  // four zeros
    EXPECT_EQ(row[12], 7.0f);
    EXPECT_EQ(row[13], 0.0f);
}

// A steady tone centred on transform entry e shows its largest value in the
// column that entry feeds, in every mode.
TEST_F(AnalysisTest, SteadyToneLandsInItsColumn) {
    const struct {
        int mode;
        int entry;
        int column;
    } cases[] = {{1, 519, 0},    {1, 743, 224},   {1, 1118, 599},  {0, 743, 224},
                 {2, 1039, 0},   {2, 1488, 224},  {2, 2238, 599},  {3, 2079, 0},
                 {3, 2978, 224}, {3, 4478, 599}};
    for (const auto& c : cases) {
        SetUp();
        Mode(c.mode);
        const int n = Rx().FftSize;
        // Entry e of an N-point transform at 5512.5 Hz is e * 11025 / (2N) Hz at
        // the raw rate: a phase step of pi * e / N per raw sample.
        std::vector<int16_t> block(rx::kBlockSamples);
        int64_t t = 0;
        const int blocks = 2 * Rx().BlocksPerTick;  // two ticks fill the window
        for (int b = 0; b < blocks; ++b) {
            for (auto& s : block) {
                s = static_cast<int16_t>(10000.0 * std::sin(M_PI * c.entry * static_cast<double>(t % (2 * n)) / n));
                ++t;
            }
            PushBlock(block);
        }
        EXPECT_EQ(RunTicks(), 2);
        const float* row = Rx().MagnitudeRow;
        const int peak = static_cast<int>(std::max_element(row, row + rx::kColumns) - row);
        EXPECT_EQ(peak, c.column) << "mode " << c.mode << " entry " << c.entry;
    }
}

TEST_F(AnalysisTest, PairAveragingAndOverloadLimit) {
    const struct {
        int16_t a, b;
        int32_t average;
        bool overload;
    } cases[] = {{-3, 0, -1, false},          {3, 0, 1, false},           {-1, 0, 0, false},
                 {32767, 32767, 32767, true}, {32500, 32500, 32500, false}, {32501, 32500, 32500, false},
                 {32501, 32501, 32501, true}, {-32501, -32501, -32501, true}, {-32768, -32767, -32767, true}};
    for (const auto& c : cases) {
        SetUp();
        Mode(1);
        // The last step of a tick shifts in raw samples 3072..4095, as window
        // entries 3584..4095.
        std::vector<int16_t> block(rx::kBlockSamples, 0);
        block[3072] = c.a;
        block[3073] = c.b;
        PushBlock(block);
        ASSERT_EQ(RunTicks(), 1);
        EXPECT_EQ(Rx().AnalysisWindow[3584], c.average) << c.a << "," << c.b;
        EXPECT_EQ(BottomRowAllRed(), c.overload) << c.a << "," << c.b;
    }
}

// Records, per analysis step, whether the waterfall got the overload row and
// what MagnitudeRow held then.
class StepRecorder : public platform::MemoryCanvas {
public:
    StepRecorder() : MemoryCanvas(600, 81) {}
    void SetPixel(int x, int y, platform::Colour c) override {
        MemoryCanvas::SetPixel(x, y, c);
        if (x == 1 && y == 80) {
            overloaded.push_back(c == kRed);
            rows.emplace_back(Rx().MagnitudeRow, Rx().MagnitudeRow + rx::kColumns);
        }
    }
    std::vector<bool> overloaded;
    std::vector<std::vector<float>> rows;
};

TEST_F(AnalysisTest, OneLoudPairOverloadsExactlyEightSteps) {
    Mode(1);
    StepRecorder recorder;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-1000, 1000);
    std::vector<int16_t> block(rx::kBlockSamples);
    for (int b = 0; b < 4; ++b) {
        for (auto& s : block) s = static_cast<int16_t>(noise(rng));
        if (b == 1) block[1024] = block[1025] = 32501;  // shifted in by the tick's second step
        PushBlock(block);
        ASSERT_TRUE(rx::TickHasWork(1));
        rx::RunTick(1, recorder, print);
        if (b == 1) {
            // Last step overloaded: the new row is all red, no markers.
            for (int x = 0; x < 600; ++x) ASSERT_EQ(recorder.Pixel(x, 80), kRed) << x;
        }
    }
    ASSERT_EQ(recorder.overloaded.size(), 16u);
    for (int s = 0; s < 16; ++s) EXPECT_EQ(recorder.overloaded[s], s >= 5 && s <= 12) << "step " << s;
    // Overloaded steps keep the row of the last good step; good steps renew it.
    for (int s = 5; s <= 12; ++s) EXPECT_EQ(recorder.rows[s], recorder.rows[4]) << "step " << s;
    EXPECT_NE(recorder.rows[3], recorder.rows[4]);
    EXPECT_NE(recorder.rows[13], recorder.rows[4]);
    // The last tick began overloaded but ended good: grey row with its markers.
    EXPECT_EQ(recorder.Pixel(223, 80), 0xFFFF00u);
    EXPECT_EQ(recorder.Pixel(211, 80), kRed);
    EXPECT_NE(recorder.Pixel(1, 80), kRed);
}

TEST_F(AnalysisTest, TickNeedsReadyFlagValidModeAndWholeBlocks) {
    const struct {
        uint8_t ready;
        int mode;
        uint32_t write, read;
        bool work;
    } cases[] = {
        {0, 1, 5, 0, false},          {1, -1, 5, 0, false},         {1, 4, 5, 0, false},
        {1, 1, 0, 0, false},          {1, 1, 1, 0, true},           {1, 2, 1, 0, false},
        {1, 2, 2, 0, true},           {1, 3, 3, 0, false},          {1, 3, 4, 0, true},
        {1, 1, 2, 0xFFFFFFFFu, true}, {1, 3, 1, 0xFFFFFFFEu, false}, {1, 3, 2, 0xFFFFFFFEu, true},
    };
    for (const auto& c : cases) {
        SetUp();
        Mode(c.mode >= 0 && c.mode <= 3 ? c.mode : 1);
        Rx().CaptureReady = c.ready;
        Rx().CaptureWrite = c.write;
        Rx().CaptureRead = c.read;
        EXPECT_EQ(rx::TickHasWork(c.mode), c.work)
            << "ready " << int(c.ready) << " mode " << c.mode << " write " << c.write << " read " << c.read;
    }
}

TEST_F(AnalysisTest, CountersWrapAndTicksConsumeWholeTicks) {
    Mode(1);
    auto& r = Rx();
    for (int slot = 0; slot < rx::kCaptureSlots; ++slot) std::fill_n(r.CaptureRing[slot], rx::kBlockSamples, slot * 10);
    r.CaptureWrite = 2;
    r.CaptureRead = 0xFFFFFFFFu;
    r.CaptureReady = 1;
    rx::RunTick(1, waterfall, print);
    EXPECT_EQ(r.AnalysisWindow[4095], 70);  // block 2^32-1 lives in slot 7
    EXPECT_EQ(r.CaptureRead, 0u);
    EXPECT_EQ(RunTicks(), 2);
    EXPECT_EQ(r.CaptureRead, 2u);
    EXPECT_EQ(r.AnalysisWindow[4095], 10);

    // Mode 3 takes four blocks per tick and not before all four are there.
    Mode(3);
    r.CaptureReady = 1;
    r.CaptureWrite = 7;
    EXPECT_EQ(RunTicks(), 1);
    EXPECT_EQ(r.CaptureRead, 4u);
    EXPECT_EQ(r.AnalysisWindow[16383], 30);
    EXPECT_EQ(r.AnalysisWindow[16384 - 2048 - 1], 20);
}

TEST_F(AnalysisTest, NothingHappensWithoutWork) {
    Mode(2);
    auto& r = Rx();
    r.CaptureReady = 1;
    r.CaptureWrite = 1;  // one block, mode 2 needs two
    std::fill_n(r.CaptureRing[0], rx::kBlockSamples, 500);
    EXPECT_EQ(RunTicks(), 0);
    EXPECT_EQ(r.CaptureRead, 0u);
    EXPECT_EQ(r.AnalysisWindow[8191], 0);
    EXPECT_EQ(waterfall.Pixel(0, 80), 0xFFFFFFu);
    EXPECT_EQ(r.HellRow, 27);
    // No speed item: nothing either, even with blocks waiting.
    r.CaptureWrite = 4;
    mode = -1;
    EXPECT_EQ(RunTicks(), 0);
    EXPECT_EQ(r.CaptureRead, 0u);
}

}  // namespace
