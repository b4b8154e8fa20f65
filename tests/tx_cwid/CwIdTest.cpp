// The CW identification: Morse table, waveform layout and shaping, and the copy
// into the transmit ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "station/StationState.h"
#include "tx/CwId.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace {

// International Morse for letters and digits, written out as dots and dashes.
const std::map<char, std::string> kItu = {
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
    {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
    {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
    {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
    {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
    {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
    {',', "--..--"}, {'-', ""},     {'.', ".-.-.-"}, {'/', "-..-."}, {':', "...-.-"}, {';', ".-.-."},
    {'<', "-....-"}, {'=', "-...-"}, {'>', ".-.--."}, {'?', "..--.."}, {'@', ""},
};

// Reads the entry from bit L - 1 down to bit 0, a set bit giving a dash: a pattern ending in
// binary 01 with L = 2 yields ".-". A missing entry and one with L = 0 both come back as an empty
// string, so a test that must tell them apart also checks MorseTable for null.
std::string Elements(uint8_t ch) {
    const tx::MorseEntry* e = tx::MorseTable(ch);
    std::string s;
    if (e == nullptr) return s;
    for (uint32_t el = e->L; el >= 1; --el) s += ((e->pattern >> (el - 1)) & 1u) ? '-' : '.';
    return s;
}

// Position and length of one keyed tone in samples; the gap that follows is not part of it.
struct Element {
    uint32_t start;
    uint32_t length;
};

// Where the elements of "DE " + callsign lie, by the timing rules, and the total.
struct Layout {
    std::vector<Element> elements;
    uint32_t samples = 0;
};

// Independent model of the timing. A dash takes 2205 samples and a dot 738, each followed by a gap
// of 738; every character other than a space then adds 2205, and a space adds 4410. For "DE ": D
// is 2943 + 2 * 1476 + 2205 = 8100, E is 1476 + 2205 = 3681, and with the space the total is
// 16191, the length for an empty callsign.
Layout Expected(const std::string& callsign) {
    Layout l;
    for (char c : "DE " + callsign) {
        if (c == ' ') {
            l.samples += 4410;
            continue;
        }
        // The cast to unsigned char matters for 8-bit characters such as \xC4: toupper is
        // undefined for the negative value a plain char may hold.
        auto it = kItu.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        if (it != kItu.end()) {
            for (char e : it->second) {
                const uint32_t m = e == '-' ? 2205 : 738;
                l.elements.push_back({l.samples, m});
                l.samples += m + 738;
            }
        }
        // Added whether or not the character was found, so "#" or "-" still lengthens the
        // identification by 2205 samples without keying anything.
        l.samples += 2205;
    }
    return l;
}

class CwIdTest : public ::testing::Test {
protected:
    // The ramp is filled after the reset because EdgeRamp is itself part of the transmit state.
    void SetUp() override {
        tx::ResetTxState();
        station::ResetStationState();
        tx::FillEdgeRamp();
    }
    // The whole field is zeroed first so that nothing of a longer, earlier callsign survives
    // behind a shorter one. At most 14 characters are copied, and no terminator with them: the
    // zeroing supplies it.
    static void SetCallsign(const char* c) {
        char* field = station::Station().settings.Callsign;
        std::memset(field, 0, sizeof(station::Station().settings.Callsign));
        std::memcpy(field, c, strnlen(c, 14));
    }
    // Copies the full buffer, silence after the identification included, so the result stays valid
    // for comparison after a later build.
    static std::vector<int16_t> Waveform() {
        const int16_t* b = tx::Tx().CwIdBuffer;
        return {b, b + tx::kCwIdSamples};
    }
    // Takes a running counter, not an index. Masking each from + i keeps the range continuous
    // where the ring ends and where the 32-bit counter wraps.
    static std::vector<int16_t> Ring(uint32_t from, uint32_t n) {
        std::vector<int16_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(tx::Tx().TxRing[(from + i) & tx::kTxRingMask]);
        return v;
    }
    // Every element keyed where the timing puts it, shaped, silence everywhere else.
    static void ExpectLayout(const std::string& callsign) {
        const Layout l = Expected(callsign);
        const std::vector<int16_t> w = Waveform();
        // Marks every sample that belongs to an element; the second loop then demands exact
        // silence from the rest, up to the end of the buffer.
        std::vector<bool> inElement(w.size(), false);
        for (const Element& e : l.elements) {
            SCOPED_TRACE("callsign '" + callsign + "' element at " + std::to_string(e.start));
            // Must stay fatal, since the reads below index the waveform up to this bound.
            ASSERT_LE(e.start + e.length, w.size());
            EXPECT_NE(w[e.start], 0);
            // The first ramp factor is about 0.000247, so a full-scale 30000 shrinks to about 7.4:
            // a shaped start is not zero but stays within 8.
            EXPECT_LE(std::abs(w[e.start]), 8);
            EXPECT_EQ(w[e.start + e.length - 1], 0);
            int peak = 0;
            for (uint32_t i = e.start; i < e.start + e.length; ++i) {
                inElement[i] = true;
                peak = std::max(peak, std::abs(static_cast<int>(w[i])));
            }
            // Even a dot has over 500 samples between its two 100-sample ramps, enough for the
            // tone to come close to its full amplitude of 30000.
            EXPECT_GT(peak, 29000);
            EXPECT_LE(peak, 30000);
        }
        for (size_t i = 0; i < w.size(); ++i) {
            if (!inElement[i]) {
                ASSERT_EQ(w[i], 0) << "callsign '" << callsign << "' sample " << i;
            }
        }
        // Integer division plus one: 16191 / 4096 = 3 gives 4 blocks. By this rule an exact
        // multiple of 4096 would still get a further block.
        EXPECT_EQ(tx::Tx().CwBlocks, l.samples / 4096 + 1) << callsign;
    }
};

// The range check separates two kinds of unkeyed character: '-' and '@' have an entry without
// elements, while codes outside comma to Z have no entry at all. Small letters are among the
// latter, so they need folding to capitals before the lookup.
TEST_F(CwIdTest, MorseTableCoversCommaToZ) {
    for (int ch = 0x2C; ch <= 0x5A; ++ch) {
        ASSERT_NE(tx::MorseTable(static_cast<uint8_t>(ch)), nullptr) << ch;
        auto it = kItu.find(static_cast<char>(ch));
        ASSERT_NE(it, kItu.end()) << ch;
        EXPECT_EQ(Elements(static_cast<uint8_t>(ch)), it->second) << static_cast<char>(ch);
    }
    for (int ch : {0x00, 0x20, 0x2B, 0x5B, 0x61, 0x7A, 0xC4}) EXPECT_EQ(tx::MorseTable(static_cast<uint8_t>(ch)), nullptr) << ch;
}

TEST_F(CwIdTest, LengthsBlocksAndInterval) {
    struct Case {
        const char* callsign;
        uint32_t samples;
        uint32_t blocks;
        int interval;
    };
    // The interval is blocks * 500 + 1000, so 18 blocks give 10000. The fourteen commas fill the
    // callsign to its limit: each takes 4 * 2943 + 2 * 1476 + 2205 = 16929 samples, and 14 * 16929
    // + 16191 = 253197, which needs 62 blocks.
    const Case cases[] = {
        {"", 16191, 4, 3000},
        {"NOCALL", 70668, 18, 10000},
        {"-", 16191 + 2205, 5, 3500},
        {"@", 16191 + 2205, 5, 3500},
        {"#", 16191 + 2205, 5, 3500},     // below the table
        {"[", 16191 + 2205, 5, 3500},     // above it
        {"\xC4", 16191 + 2205, 5, 3500},  // 8-bit
        {",,,,,,,,,,,,,,", 253197, 62, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        SetUp();  // an empty ring for each
        SetCallsign(c.callsign);
        tx::BuildCwId(1000.0f);
        // Ties the model in Expected to literal counts, so the layout tests that rely on it do not
        // merely agree with themselves.
        EXPECT_EQ(Expected(c.callsign).samples, c.samples);
        EXPECT_EQ(tx::Tx().CwBlocks, c.blocks);
        const std::vector<int16_t> w = Waveform();
        EXPECT_EQ(tx::AppendCwId(), c.interval);
        EXPECT_EQ(tx::Tx().TxWrite, c.blocks * 4096);
        EXPECT_EQ(Ring(0, c.blocks * 4096), std::vector<int16_t>(w.begin(), w.begin() + c.blocks * 4096));
        // Whole blocks are appended, so the last one is padded with silence behind the final
        // sample of the identification.
        for (uint32_t i = c.samples; i < c.blocks * 4096; ++i) ASSERT_EQ(tx::Tx().TxRing[i], 0) << i;
    }
}

TEST_F(CwIdTest, ElementsKeyedAndShapedWhereTheTimingPutsThem) {
    // The builds follow each other without a reset. "5 T0" after fourteen commas therefore also
    // shows that a short identification leaves no tone of the longer one behind it.
    for (const char* callsign : {"", "NOCALL", "/", "A-B", "Q9?", ",,,,,,,,,,,,,,", "5 T0"}) {
        SetCallsign(callsign);
        tx::BuildCwId(1000.0f);
        ExpectLayout(callsign);
    }
    SetCallsign("/");
    tx::BuildCwId(1000.0f);
    EXPECT_EQ(Elements('/'), "-..-.");
}

TEST_F(CwIdTest, LowerCaseKeyedAsCapitals) {
    SetCallsign("NOCALL");
    tx::BuildCwId(1000.0f);
    const std::vector<int16_t> upper = Waveform();
    const uint32_t blocks = tx::Tx().CwBlocks;
    SetCallsign("nocall");
    tx::BuildCwId(1000.0f);
    EXPECT_EQ(Waveform(), upper);
    EXPECT_EQ(tx::Tx().CwBlocks, blocks);
}

TEST_F(CwIdTest, KeysTheFrequencyAndCallsignOfTheLastBuild) {
    // Sign changes across the first dash of "D" (0.2 s) count the tone's cycles.
    auto crossings = [] {
        const int16_t* w = tx::Tx().CwIdBuffer;
        int n = 0, last = 0;
        for (int i = 0; i < 2205; ++i) {
            // Zero samples carry no sign; skipping them makes a crossing that lands on zero count
            // once.
            if (w[i] == 0) continue;
            const int sign = w[i] > 0 ? 1 : -1;
            if (last != 0 && sign != last) ++n;
            last = sign;
        }
        return n;
    };
    SetCallsign("NOCALL");
    tx::BuildCwId(1000.0f);
    // A sine changes sign twice per cycle: 1000 Hz for 0.2 s gives 400 changes, and 1200 Hz gives
    // 480. The tolerance covers the partial cycles at the ends.
    EXPECT_NEAR(crossings(), 2 * 1000 * 0.2, 2);
    tx::BuildCwId(1200.0f);
    EXPECT_NEAR(crossings(), 2 * 1200 * 0.2, 2);
    const std::vector<int16_t> nocall = Waveform();

    SetCallsign("AB");  // a callsign change alone does not rebuild
    // The interval still belongs to the 18 blocks of the last build, not to the shorter "AB".
    EXPECT_EQ(tx::AppendCwId(), 18 * 500 + 1000);
    EXPECT_EQ(Ring(0, 18 * 4096), std::vector<int16_t>(nocall.begin(), nocall.begin() + 18 * 4096));
}

TEST_F(CwIdTest, NeverOverwritesSamplesWaitingInTheRing) {
    SetCallsign(",,,,,,,,,,,,,,");
    tx::BuildCwId(1000.0f);
    const uint32_t id = tx::Tx().CwBlocks * 4096;
    ASSERT_EQ(id, 62u * 4096);

    struct Case {
        const char* what;
        uint32_t backlog;
        bool appended;
    };
    // The append is all or nothing. Filling the ring to its last sample is allowed; a backlog one
    // block larger must leave the ring and the counters as they were.
    const Case cases[] = {
        {"largest text backlog (an M in the slowest mode plus six blocks)", 917504 + 24576, true},
        {"ring exactly full afterwards", tx::kTxRingSize - id, true},
        {"one block too many", tx::kTxRingSize - id + 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t read = 0u - 3 * 4096;  // counters about to wrap
        // Equal counters mean an empty ring. Starting three blocks below 2^32 makes the write
        // counter wrap while the backlog is being filled.
        tx::Tx().TxRead = read;
        tx::Tx().TxWrite = read;
        std::vector<int16_t> block(4096);
        for (uint32_t b = 0; b < c.backlog / 4096; ++b) {
            // Values start at 1 and shift by 7 from block to block, so a block overwritten by
            // silence or by its neighbour would not compare equal.
            for (int i = 0; i < 4096; ++i) block[i] = static_cast<int16_t>(b * 7 + i % 13 + 1);
            tx::TxAppend(block.data(), 4096);
        }
        // Taken before the append, to be compared with the same range afterwards.
        const std::vector<int16_t> waiting = Ring(read, c.backlog);

        // Nothing appended is said so: no interval for the button's timer.
        EXPECT_EQ(tx::AppendCwId(), c.appended ? 62 * 500 + 1000 : 0);
        EXPECT_EQ(tx::Backlog(), c.backlog + (c.appended ? id : 0));
        EXPECT_EQ(Ring(read, c.backlog), waiting);
        if (c.appended) {
            EXPECT_EQ(Ring(read + c.backlog, id), std::vector<int16_t>(tx::Tx().CwIdBuffer, tx::Tx().CwIdBuffer + id));
        }
    }
}

}  // namespace
