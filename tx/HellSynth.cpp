#include "tx/HellSynth.h"

#include <cmath>

#include "rx/RxState.h"
#include "tx/TxState.h"

namespace tx {
namespace {

constexpr int kRows = 14;
constexpr float kToneAmplitude = 30000.0f;

bool PixelSet(const HellGlyph& g, uint32_t column, int row) {
    // Rows 0 and 15 lie outside the glyph and count as clear.
    if (row < 1 || row > kRows) return false;
    return (g.columns[column] >> (row - 1)) & 1u;
}

}  // namespace

void FillEdgeRamp() {
    float* ramp = Tx().EdgeRamp;
    for (int i = 0; i < kEdgeRampSize; ++i)
        ramp[i] = static_cast<float>((1.0 - std::cos((i + 1) * 6.2831852 * 0.005)) * 0.5);
}

void SendHellChar(uint8_t ch) {
    if (ch < 0x20 || ch > 0x7E) return;
    TxState& tx = Tx();
    const uint32_t n = static_cast<uint32_t>(rx::Rx().FftSize);
    int16_t* ring = tx.TxRing;
    uint32_t w = tx.TxWrite;

    if (ch == 0x20) {
        for (uint32_t j = 0; j < 28 * n; ++j) ring[(w + j) & kTxRingMask] = 0;
        tx.TxWrite = w + 28 * n;
        return;
    }

    const HellGlyph& glyph = *HellFont(ch);
    const uint32_t p = n / 2;
    const double step = rx::Rx().PhaseIncrement;
    const float* ramp = tx.EdgeRamp;
    uint32_t a = 0;  // tone samples so far: the phase restarts with every character

    for (uint32_t c = 0; c < glyph.width; ++c) {
        for (int r = 1; r <= kRows; ++r) {
            if (!PixelSet(glyph, c, r)) {
                for (uint32_t k = 0; k < p; ++k) ring[(w + k) & kTxRingMask] = 0;
                w += p;
                continue;
            }
            const bool leadIn = !PixelSet(glyph, c, r - 1);
            const bool leadOut = !PixelSet(glyph, c, r + 1);
            for (uint32_t k = 0; k < p; ++k) {
                float x = static_cast<float>(std::sin(static_cast<double>(a) * step) * kToneAmplitude);
                ++a;
                if (leadIn && k < 99) x = x * ramp[k];
                const uint32_t m = p - 1 - k;
                if (leadOut && m <= 99) x = x * ramp[m];
                ring[(w + k) & kTxRingMask] = static_cast<int16_t>(x);
            }
            w += p;
        }
    }
    tx.TxWrite = w;
}

}  // namespace tx
