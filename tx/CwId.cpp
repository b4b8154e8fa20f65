#include "tx/CwId.h"

#include <cmath>
#include <cstring>

#include "station/StationState.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace tx {
namespace {

constexpr uint8_t kFirstMorse = 0x2C;
constexpr uint8_t kLastMorse = 0x5A;
constexpr uint32_t kElementGap = 738;
constexpr uint32_t kCharacterGap = 2205;
constexpr uint32_t kWordSpace = 4410;
constexpr size_t kMaxCallsign = sizeof(station::StationSettings::Callsign) - 1;

// Codes 0x2C..0x5A: pattern sent from bit L-1 down to bit 0, set = dash.
constexpr MorseEntry kMorse[] = {
    {0x33, 6},  // ,
    {0x00, 0},  // -
    {0x15, 6},  // .
    {0x12, 5},  // /
    {0x1F, 5},  // 0
    {0x0F, 5},  // 1
    {0x07, 5},  // 2
    {0x03, 5},  // 3
    {0x01, 5},  // 4
    {0x00, 5},  // 5
    {0x10, 5},  // 6
    {0x18, 5},  // 7
    {0x1C, 5},  // 8
    {0x1E, 5},  // 9
    {0x05, 6},  // :
    {0x0A, 5},  // ;
    {0x21, 6},  // <
    {0x11, 5},  // =
    {0x16, 6},  // >
    {0x0C, 6},  // ?
    {0x00, 0},  // @
    {0x01, 2},  // A
    {0x08, 4},  // B
    {0x0A, 4},  // C
    {0x04, 3},  // D
    {0x00, 1},  // E
    {0x02, 4},  // F
    {0x06, 3},  // G
    {0x00, 4},  // H
    {0x00, 2},  // I
    {0x07, 4},  // J
    {0x05, 3},  // K
    {0x04, 4},  // L
    {0x03, 2},  // M
    {0x02, 2},  // N
    {0x07, 3},  // O
    {0x06, 4},  // P
    {0x0D, 4},  // Q
    {0x02, 3},  // R
    {0x00, 3},  // S
    {0x01, 1},  // T
    {0x01, 3},  // U
    {0x01, 4},  // V
    {0x03, 3},  // W
    {0x09, 4},  // X
    {0x0B, 4},  // Y
    {0x0C, 4},  // Z
};
static_assert(sizeof(kMorse) / sizeof(kMorse[0]) == kLastMorse - kFirstMorse + 1);

constexpr uint32_t kDotSamples = 738;
constexpr uint32_t kDashSamples = 2205;

constexpr uint32_t CharacterSamples(const MorseEntry& e) {
    uint32_t n = kCharacterGap;
    for (uint32_t el = e.L; el >= 1; --el)
        n += (((e.pattern >> (el - 1)) & 1u) ? kDashSamples : kDotSamples) + kElementGap;
    return n;
}

// The longest identification ("DE " and a full callsign of the longest
// character) must fit the buffer with its rounding up to whole blocks.
constexpr bool LongestIdFits() {
    uint32_t longest = kWordSpace;
    for (const MorseEntry& e : kMorse) longest = CharacterSamples(e) > longest ? CharacterSamples(e) : longest;
    const uint32_t prefix = CharacterSamples(kMorse['D' - kFirstMorse]) + CharacterSamples(kMorse['E' - kFirstMorse]) + kWordSpace;
    const uint32_t n = prefix + kMaxCallsign * longest;
    return (n / kBlockSamples + 1) * kBlockSamples <= static_cast<uint32_t>(kCwIdSamples);
}
static_assert(LongestIdFits());

// Writes one keyed element of d seconds at f Hz to out; returns its length m.
uint32_t WriteElement(int16_t* out, float d, float f) {
    const float* ramp = Tx().EdgeRamp;
    const float D = d * 11025.0f;
    const uint32_t m = static_cast<uint32_t>(D);
    for (uint32_t s = 1; s <= m; ++s) {
        float v = static_cast<float>(std::sin(6.2831852 * d * f * s / D));
        if (s <= 100) v = v * ramp[s - 1];
        const uint32_t rest = m - s;
        if (rest >= 1 && rest <= 100) v = v * ramp[rest - 1];
        // The element ends on silence so that it does not click.
        out[s - 1] = (s == m) ? 0 : static_cast<int16_t>(30000.0 * v);
    }
    return m;
}

}  // namespace

const MorseEntry* MorseTable(uint8_t ch) {
    if (ch < kFirstMorse || ch > kLastMorse) return nullptr;
    return &kMorse[ch - kFirstMorse];
}

void BuildCwId(float f) {
    TxState& tx = Tx();
    int16_t* buf = tx.CwIdBuffer;
    std::memset(buf, 0, sizeof(tx.CwIdBuffer));

    const char* callsign = station::Station().settings.Callsign;
    const size_t callsignLen = strnlen(callsign, kMaxCallsign);
    char text[3 + kMaxCallsign] = {'D', 'E', ' '};
    std::memcpy(text + 3, callsign, callsignLen);

    uint32_t n = 0;
    for (size_t i = 0; i < 3 + callsignLen; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == ' ') {
            n += kWordSpace;
            continue;
        }
        // Callsigns are stored as typed: key lower-case letters as their capitals.
        if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
        if (const MorseEntry* e = MorseTable(ch)) {
            for (uint32_t el = e->L; el >= 1; --el) {
                const bool dash = (e->pattern >> (el - 1)) & 1u;
                n += WriteElement(buf + n, dash ? 0.2f : 0.067f, f);  // 2205 or 738
                n += kElementGap;
            }
        }
        n += kCharacterGap;  // also all that a character without an entry leaves
    }
    tx.CwBlocks = n / kBlockSamples + 1;
}

int AppendCwId() {
    TxState& tx = Tx();
    const uint32_t samples = tx.CwBlocks * kBlockSamples;
    // Never overwrite samples still waiting to be played; nothing appended is
    // said so, and the button does not pretend.
    if (samples > kTxRingSize - Backlog()) return 0;
    TxAppend(tx.CwIdBuffer, samples);
    return static_cast<int>(tx.CwBlocks * 500 + 1000);
}

}  // namespace tx
