// The Hann window, the transform and the magnitudes bit for bit against a plain
// transcription of their formulas: every stored value a float, loops in the
// order written, nothing rearranged; every expression in extended precision but
// a butterfly's products, which are summed in double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "rx/Analysis.h"
#include "rx/RxState.h"

namespace {

using rx::Rx;

// w[i] = (1 - cos(i * 6.2831852 / N)) * 0.5 * 2^-15, i = 1..N.
std::vector<float> ReferenceHann(int n) {
    std::vector<float> w(static_cast<size_t>(n) + 1, 0.0f);
    for (int i = 1; i <= n; ++i) {
        const double q = static_cast<double>(static_cast<long double>(i) * 6.2831852L / n);
        w[i] = static_cast<float>((1.0L - std::cos(q)) * 0.5L * 3.0517578125e-05L);
    }
    return w;
}

// The in-place transform on data[1..2n], as written: bit reversal, then the
// butterflies with twiddles from the two-term recurrence, stage by stage, m by m.
void ReferenceFft(std::vector<float>& data, int nn) {
    const int n = 2 * nn;
    int j = 1;
    for (int i = 1; i <= n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    int mmax = 2;
    while (n > mmax) {
        const int istep = 2 * mmax;
        const float theta = static_cast<float>(6.2831852L / mmax);
        float wtemp = static_cast<float>(std::sin(static_cast<double>(0.5L * theta)));
        const float wpr = static_cast<float>(-2.0L * wtemp * wtemp);
        const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
        float wr = 1.0f, wi = 0.0f;
        for (int m = 1; m < mmax; m += 2) {
            for (int i = m; i <= n; i += istep) {
                const int k = i + mmax;
                const float tempr = static_cast<float>(static_cast<double>(wr) * data[k] -
                                                       static_cast<double>(wi) * data[k + 1]);
                const float tempi = static_cast<float>(static_cast<double>(wr) * data[k + 1] +
                                                       static_cast<double>(wi) * data[k]);
                data[k] = static_cast<float>(static_cast<long double>(data[i]) - tempr);
                data[k + 1] = static_cast<float>(static_cast<long double>(data[i + 1]) - tempi);
                data[i] = static_cast<float>(static_cast<long double>(data[i]) + tempr);
                data[i + 1] = static_cast<float>(static_cast<long double>(data[i + 1]) + tempi);
            }
            wtemp = wr;
            wr = static_cast<float>(static_cast<long double>(wr) * wpr - static_cast<long double>(wi) * wpi + wr);
            wi = static_cast<float>(static_cast<long double>(wi) * wpr + static_cast<long double>(wtemp) * wpi + wi);
        }
        mmax = istep;
    }
}

// |X| of entry k: squares and sum in extended precision, the root in double.
float ReferenceMagnitude(const std::vector<float>& data, int k) {
    const long double re = data[2 * k + 1], im = data[2 * k + 2];
    return static_cast<float>(std::sqrt(static_cast<double>(re * re + im * im)));
}

// The column table: modes 1, 2 and 3 take 1, 2 and 4 entries per column.
std::vector<float> ReferenceRow(const std::vector<float>& data, int mode) {
    std::vector<float> row(rx::kColumns);
    for (int c = 0; c < rx::kColumns; ++c) {
        if (mode == 1) {
            row[c] = ReferenceMagnitude(data, 519 + c);
        } else if (mode == 2) {
            const float a = ReferenceMagnitude(data, 1039 + 2 * c), b = ReferenceMagnitude(data, 1040 + 2 * c);
            row[c] = a > b ? a : b;
        } else {
            float m = 0.0f;
            for (int e = 0; e < 4; ++e) {
                const float v = ReferenceMagnitude(data, 2079 + 4 * c + e);
                if (v > m) m = v;
            }
            row[c] = m;
        }
    }
    return row;
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

}  // namespace

TEST(ReferenceTest, WindowTransformAndMagnitudesBitForBit) {
    rx::ResetRxState();
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> sample(-32500, 32500);
    const struct {
        int mode, n;
    } sizes[] = {{1, 4096}, {2, 8192}, {3, 16384}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.n);
        rx::BuildHannWindow(s.n);
        const std::vector<float> w = ReferenceHann(s.n);
        for (int i = 1; i <= s.n; ++i) ASSERT_EQ(Bits(Rx().HannWindow[i]), Bits(w[i])) << "w[" << i << "]";

        // A windowed stretch of decimated samples, as an analysis step fills the array.
        std::vector<float> data(2 * static_cast<size_t>(s.n) + 1, 0.0f);
        for (int i = 0; i < s.n; ++i) data[2 * i + 1] = static_cast<float>(sample(rng) * static_cast<double>(w[i + 1]));
        std::memcpy(Rx().FftData, data.data(), data.size() * sizeof(float));
        ReferenceFft(data, s.n);
        rx::Fft(Rx().FftData, s.n);
        int differing = 0;
        for (int i = 1; i <= 2 * s.n; ++i) differing += Bits(Rx().FftData[i]) != Bits(data[i]);
        EXPECT_EQ(differing, 0) << "transform values not bit for bit";

        rx::FillMagnitudeRow(s.mode);
        const std::vector<float> row = ReferenceRow(data, s.mode);
        for (int c = 0; c < rx::kColumns; ++c) ASSERT_EQ(Bits(Rx().MagnitudeRow[c]), Bits(row[c])) << "column " << c;
    }
}
