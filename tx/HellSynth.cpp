#include "tx/HellSynth.h"

#include <cmath>

#include "rx/RxState.h"
#include "tx/TxState.h"

namespace tx {
namespace {

constexpr uint8_t kFirstGlyph = 0x21;
constexpr uint8_t kLastGlyph = 0x7E;
constexpr int kRows = 14;
constexpr float kToneAmplitude = 30000.0f;

// Codes 0x21..0x7E; column words first column first, bit 0 the bottom row.
// "a".."z" are not stored: they are looked up as their capitals.
constexpr HellGlyph kFont[] = {
    {3, {0x3FCC, 0x3FCC, 0x0000}},                                          // !
    {4, {0x0E00, 0x0000, 0x0E00, 0x0000}},                                  // "
    {6, {0x0330, 0x0FFC, 0x0330, 0x0FFC, 0x0330, 0x0000}},                  // #
    {6, {0x078C, 0x0CCC, 0x1FFE, 0x0CCC, 0x078C, 0x0000}},                  // $
    {6, {0x0C0C, 0x0C30, 0x00C0, 0x030C, 0x0C0C, 0x0000}},                  // %
    {7, {0x1838, 0x36EC, 0x338C, 0x36CC, 0x1878, 0x00CC, 0x0000}},          // &
    {3, {0x0C00, 0x0F00, 0x0000}},                                          // '
    {4, {0x03F0, 0x0738, 0x0C0C, 0x0000}},                                  // (
    {4, {0x0C0C, 0x0738, 0x03F0, 0x0000}},                                  // )
    {6, {0x0CCC, 0x03F0, 0x01E0, 0x03F0, 0x0CCC, 0x0000}},                  // *
    {6, {0x00C0, 0x00C0, 0x07F8, 0x00C0, 0x00C0, 0x0000}},                  // +
    {4, {0x0003, 0x0033, 0x003E, 0x0000}},                                  // ,
    {6, {0x00C0, 0x00C0, 0x00C0, 0x00C0, 0x00C0, 0x0000}},                  // -
    {3, {0x001C, 0x001C, 0x0000}},                                          // .
    {6, {0x000C, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x0000}},                  // /
    {6, {0x07F8, 0x0C3C, 0x0CCC, 0x0F0C, 0x07F8, 0x0000}},                  // 0
    {4, {0x0300, 0x0600, 0x0FFC, 0x0000}},                                  // 1
    {6, {0x061C, 0x0C3C, 0x0CCC, 0x078C, 0x000C, 0x0000}},                  // 2
    {6, {0x0618, 0x0618, 0x0CCC, 0x0CCC, 0x07F8, 0x0000}},                  // 3
    {6, {0x1FE0, 0x0060, 0x0060, 0x0FFC, 0x0060, 0x0000}},                  // 4
    {6, {0x000C, 0x1F8C, 0x1F8C, 0x1998, 0x18F0, 0x0000}},                  // 5
    {6, {0x0FF8, 0x18CC, 0x318C, 0x018C, 0x00F8, 0x0000}},                  // 6
    {6, {0x0C0E, 0x0C38, 0x0CE0, 0x0F80, 0x0E00, 0x0000}},                  // 7
    {6, {0x0F3C, 0x19E6, 0x18C6, 0x19E6, 0x0F3C, 0x0000}},                  // 8
    {6, {0x0780, 0x0CC6, 0x0CC6, 0x0CCC, 0x07F8, 0x0000}},                  // 9
    {3, {0x071C, 0x071C, 0x0000}},                                          // :
    {4, {0x0003, 0x0733, 0x073E, 0x0000}},                                  // ;
    {6, {0x00C0, 0x0330, 0x0618, 0x0C0C, 0x1806, 0x0000}},                  // <
    {6, {0x0630, 0x0630, 0x0630, 0x0630, 0x0630, 0x0000}},                  // =
    {6, {0x1806, 0x0C0C, 0x0618, 0x0330, 0x00C0, 0x0000}},                  // >
    {7, {0x1800, 0x3000, 0x3000, 0x31CC, 0x3300, 0x1E00, 0x0000}},          // ?
    {6, {0x07F8, 0x0C0C, 0x0CEC, 0x0CEC, 0x07E0, 0x0000}},                  // @
    {6, {0x03FC, 0x0E60, 0x0C60, 0x0E60, 0x03FC, 0x0000}},                  // A
    {6, {0x0C0C, 0x0FFC, 0x0CCC, 0x0CCC, 0x0738, 0x0000}},                  // B
    {6, {0x07F8, 0x0C0C, 0x0C0C, 0x0C0C, 0x0618, 0x0000}},                  // C
    {6, {0x0C0C, 0x0FFC, 0x0C0C, 0x0C0C, 0x07F8, 0x0000}},                  // D
    {6, {0x0FFC, 0x0CCC, 0x0CCC, 0x0CCC, 0x0C0C, 0x0000}},                  // E
    {6, {0x0FFC, 0x0CC0, 0x0CC0, 0x0CC0, 0x0C00, 0x0000}},                  // F
    {6, {0x07F8, 0x0E1C, 0x0C0C, 0x0CCC, 0x0CF8, 0x0000}},                  // G
    {6, {0x0FFC, 0x00C0, 0x00C0, 0x00C0, 0x0FFC, 0x0000}},                  // H
    {4, {0x0C0C, 0x0FFC, 0x0C0C, 0x0000}},                                  // I
    {6, {0x003C, 0x000C, 0x000C, 0x000C, 0x0FFC, 0x0000}},                  // J
    {6, {0x0FFC, 0x00C0, 0x03C0, 0x0330, 0x0E1C, 0x0000}},                  // K
    {6, {0x0FFC, 0x000C, 0x000C, 0x000C, 0x000C, 0x0000}},                  // L
    {8, {0x0FFC, 0x0600, 0x0300, 0x0180, 0x0300, 0x0600, 0x0FFC, 0x0000}},  // M
    {6, {0x0FFC, 0x0700, 0x01C0, 0x0070, 0x0FFC, 0x0000}},                  // N
    {6, {0x07F8, 0x0C0C, 0x0C0C, 0x0C0C, 0x07F8, 0x0000}},                  // O
    {6, {0x0C0C, 0x0FFC, 0x0CCC, 0x0CC0, 0x0780, 0x0000}},                  // P
    {6, {0x07F8, 0x0E0C, 0x0C7C, 0x0E1E, 0x07F3, 0x0000}},                  // Q
    {6, {0x0FFC, 0x0CC0, 0x0CC0, 0x0CF0, 0x039C, 0x0000}},                  // R
    {6, {0x078C, 0x0CCC, 0x0CCC, 0x0CCC, 0x0C78, 0x0000}},                  // S
    {6, {0x0C00, 0x0C00, 0x0FFC, 0x0C00, 0x0C00, 0x0000}},                  // T
    {6, {0x0FF8, 0x000C, 0x000C, 0x000C, 0x0FF8, 0x0000}},                  // U
    {6, {0x0FFC, 0x0038, 0x00E0, 0x0380, 0x0E00, 0x0000}},                  // V
    {8, {0x0FF8, 0x000C, 0x0018, 0x0FF0, 0x0018, 0x000C, 0x0FF8, 0x0000}},  // W
    {6, {0x0E1C, 0x0330, 0x01E0, 0x0330, 0x0E1C, 0x0000}},                  // X
    {6, {0x0E00, 0x0380, 0x00FC, 0x0380, 0x0E00, 0x0000}},                  // Y
    {6, {0x0C1C, 0x0C7C, 0x0CCC, 0x0F8C, 0x1228, 0x0000}},                  // Z
    {4, {0x0FFC, 0x0C0C, 0x0C0C, 0x0000}},                                  // [
    {6, {0x0C00, 0x0300, 0x00C0, 0x0030, 0x000C, 0x0000}},                  // backslash
    {4, {0x0C0C, 0x0C0C, 0x0FFC, 0x0000}},                                  // ]
    {6, {0x0300, 0x0600, 0x0C00, 0x0600, 0x0300, 0x0000}},                  // ^
    {6, {0x0003, 0x0003, 0x0003, 0x0003, 0x0003, 0x0000}},                  // _
    {3, {0x0F00, 0x0C00, 0x0000}},                                          // `
    {5, {0x0080, 0x0FF8, 0x380E, 0x3006, 0x0000}},                          // {
    {2, {0x1F3E, 0x0000}},                                                  // |
    {5, {0x3006, 0x380E, 0x0FF8, 0x0080, 0x0000}},                          // }
    {6, {0x0600, 0x0C00, 0x0600, 0x0300, 0x0600, 0x0000}},                  // ~
};
static_assert(sizeof(kFont) / sizeof(kFont[0]) == (kLastGlyph - kFirstGlyph + 1) - 26);

bool PixelSet(const HellGlyph& g, uint32_t column, int row) {
    // Rows 0 and 15 lie outside the glyph and count as clear.
    if (row < 1 || row > kRows) return false;
    return (g.columns[column] >> (row - 1)) & 1u;
}

}  // namespace

const HellGlyph* HellFont(uint8_t ch) {
    if (ch < kFirstGlyph || ch > kLastGlyph) return nullptr;
    if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
    if (ch <= '`') return &kFont[ch - kFirstGlyph];
    return &kFont[ch - kFirstGlyph - 26];  // '{'..'~' follow '`' directly
}

void FillEdgeRamp() {
    float* ramp = Tx().EdgeRamp;
    for (int i = 0; i < kEdgeRampSize; ++i)
        ramp[i] = static_cast<float>((1.0 - std::cos((i + 1) * 6.2831852 * 0.005)) * 0.5);
}

void SendHellChar(uint8_t ch) {
    if (ch < 0x20 || ch > kLastGlyph) return;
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
