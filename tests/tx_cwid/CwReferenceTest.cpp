// The identification waveform sample for sample against a transcription of the
// keying rules, for a few callsigns and tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "station/StationState.h"
#include "tx/CwId.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

// The characters the callsigns below use, as dots and dashes.
const std::map<char, std::string> kMorse = {
    {'D', "-.."},   {'E', "."},     {'G', "--."},   {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},
    {'N', "-."},    {'O', "---"},   {'L', ".-.."},  {'P', ".--."},  {'4', "....-"}, {'1', ".----"},
    {'9', "----."}, {'/', "-..-."}, {'Q', "--.-"},  {'Z', "--.."},
};

// (1 - cos((i + 1) * 6.2831852 * 0.005)) * 0.5, i = 0..99.
std::vector<float> Ramp() {
    std::vector<float> r(100);
    // The ramp rises from about 0.000247 at i = 0 through 0.5 at i = 49 to 1 at i = 99. It is
    // computed in double and rounded to float once, at the end.
    for (int i = 0; i < 100; ++i) r[i] = static_cast<float>((1.0 - std::cos((i + 1) * 6.2831852 * 0.005)) * 0.5);
    return r;
}

// Writes the elements into a silent buffer and returns it cut to the nominal length. There is no
// folding of case, and at() throws for a character that kMorse lacks, so a new callsign may need
// new table rows.
std::vector<int16_t> Reference(const std::string& callsign, float f) {
    const std::vector<float> ramp = Ramp();
    std::vector<int16_t> out(tx::kCwIdSamples, 0);
    uint32_t n = 0;
    for (char ch : "DE " + callsign) {
        if (ch == ' ') {
            n += 4410;
            continue;
        }
        for (char e : kMorse.at(ch)) {
            const float d = e == '-' ? 0.2f : 0.067f;
            // The float types are part of the reference, as the comparison is exact. A dot gives
            // 738.675, cut to m = 738, yet the phase below still divides by the uncut D.
            const float D = d * 11025.0f;
            const uint32_t m = static_cast<uint32_t>(D);
            for (uint32_t s = 1; s <= m; ++s) {
                // s restarts at 1 for each element, and so does the phase.
                float v = static_cast<float>(std::sin(6.2831852 * d * f * s / D));
                if (s <= 100) v = v * ramp[s - 1];
                // Mirrors the lead-in: in a dot of 738 samples, s = 638 takes ramp[99] and s = 737
                // takes ramp[0]. The last sample, s = m, has no ramp index and is set to 0 below.
                if (m - s >= 1 && m - s <= 100) v = v * ramp[m - s - 1];
                out[n + s - 1] = s == m ? 0 : static_cast<int16_t>(30000.0 * v);
            }
            n += m + 738;
        }
        n += 2205;
    }
    out.resize(n);
    return out;
}

}  // namespace

TEST(CwReferenceTest, WaveformSampleForSample) {
    const struct {
        const char* callsign;
        float f;
    } cases[] = {{"G4ABC", 1000.0f}, {"NOCALL", 1199.4964f}, {"DL1/P", 700.1953125f}, {"9Q1ZZ", 1506.3444824f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callsign);
        tx::ResetTxState();
        station::ResetStationState();
        tx::FillEdgeRamp();
        std::strncpy(station::Station().settings.Callsign, c.callsign, sizeof station::Station().settings.Callsign - 1);
        tx::BuildCwId(c.f);
        const std::vector<int16_t> want = Reference(c.callsign, c.f);
        const int16_t* got = tx::Tx().CwIdBuffer;
        int differing = 0;
        // Differences are counted, so a mismatch reports one number instead of thousands of
        // failures.
        for (size_t i = 0; i < want.size(); ++i) differing += got[i] != want[i];
        EXPECT_EQ(differing, 0);
        for (size_t i = want.size(); i < static_cast<size_t>(tx::kCwIdSamples); ++i) ASSERT_EQ(got[i], 0) << i;
        EXPECT_EQ(tx::Tx().CwBlocks, want.size() / 4096 + 1);
    }
}
