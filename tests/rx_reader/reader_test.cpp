// The print reader over the real receive chain: Hell text made by the
// transmitter's glyph synthesis at a chosen tone, white Gaussian noise of a
// stated level added (SNR in 2500 Hz: key-down tone power over the noise power
// in 2500 Hz at 11025 Hz sampling), pushed block by block through the capture
// ring and the analysis ticks, and each tick's channel peaks fed to the reader
// as the window and the headless receiver do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/Reader.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

using rx::Rx;

constexpr double kRate = 11025.0;
constexpr double kNoiseSigma = 2000.0;
constexpr rx::UtcMs kEpoch = 1797366600000;  // 2026-12-15T20:30:00Z

// The glyphs these tests send, typed from the font table: column words, first
// column first, bit 0 the bottom row.
const std::map<char, std::vector<uint32_t>> kGlyphs = {
    {'A', {0x03FC, 0x0E60, 0x0C60, 0x0E60, 0x03FC, 0x0000}},
    {'B', {0x0C0C, 0x0FFC, 0x0CCC, 0x0CCC, 0x0738, 0x0000}},
    {'C', {0x07F8, 0x0C0C, 0x0C0C, 0x0C0C, 0x0618, 0x0000}},
    {'D', {0x0C0C, 0x0FFC, 0x0C0C, 0x0C0C, 0x07F8, 0x0000}},
    {'E', {0x0FFC, 0x0CCC, 0x0CCC, 0x0CCC, 0x0C0C, 0x0000}},
    {'H', {0x0FFC, 0x00C0, 0x00C0, 0x00C0, 0x0FFC, 0x0000}},
    {'I', {0x0C0C, 0x0FFC, 0x0C0C, 0x0000}},
    {'K', {0x0FFC, 0x00C0, 0x03C0, 0x0330, 0x0E1C, 0x0000}},
    {'L', {0x0FFC, 0x000C, 0x000C, 0x000C, 0x000C, 0x0000}},
    {'N', {0x0FFC, 0x0700, 0x01C0, 0x0070, 0x0FFC, 0x0000}},
    {'Q', {0x07F8, 0x0E0C, 0x0C7C, 0x0E1E, 0x07F3, 0x0000}},
    {'S', {0x078C, 0x0CCC, 0x0CCC, 0x0CCC, 0x0C78, 0x0000}},
    {'T', {0x0C00, 0x0C00, 0x0FFC, 0x0C00, 0x0C00, 0x0000}},
    {'0', {0x07F8, 0x0C3C, 0x0CCC, 0x0F0C, 0x07F8, 0x0000}},
    {'<', {0x00C0, 0x0330, 0x0618, 0x0C0C, 0x1806, 0x0000}},
    {'&', {0x1838, 0x36EC, 0x338C, 0x36CC, 0x1878, 0x00CC, 0x0000}},
    {'"', {0x0E00, 0x0000, 0x0E00, 0x0000}},
};

// Columns `text` takes on the air: its glyphs' widths, four for a space.
int Columns(const std::string& text) {
    int n = 0;
    for (char ch : text) n += ch == ' ' ? 4 : static_cast<int>(kGlyphs.at(ch).size());
    return n;
}

int FftSize(int mode) { return rx::kSpeedProfiles[mode].FftSize; }
// Raw samples of one glyph column: 14 pixels of N/2.
int64_t ColumnSamples(int mode) { return 7LL * FftSize(mode); }

// Tone amplitude for `snrDb` against kNoiseSigma.
double Amplitude(double snrDb) {
    const double noiseIn2500 = kNoiseSigma * kNoiseSigma * 2500.0 / (kRate / 2.0);
    return std::sqrt(2.0 * noiseIn2500 * std::pow(10.0, snrDb / 10.0));
}

struct Station {
    std::string text;
    double hz;
    double snrDb;
    int64_t start;  // first sample
};

// The transmitter's audio of each station, mixed, with noise; `total` samples.
std::vector<int16_t> Air(int mode, const std::vector<Station>& stations, int64_t total, unsigned seed,
                         double noiseSigma = kNoiseSigma) {
    std::vector<double> mix(static_cast<size_t>(total), 0.0);
    for (const Station& s : stations) {
        rx::ResetRxState();
        tx::ResetTxState();
        tx::FillEdgeRamp();
        rx::SelectSpeedProfile(mode);
        Rx().CursorFrequency = static_cast<float>(s.hz);
        rx::SetTxFrequency(Rx().CursorFrequency);
        auto& t = tx::Tx();
        int64_t at = s.start;
        const double scale = Amplitude(s.snrDb) / 30000.0;
        for (char ch : s.text) {
            tx::SendHellChar(static_cast<uint8_t>(ch));
            for (; t.TxRead != t.TxWrite; ++t.TxRead, ++at)
                if (at < total) mix[static_cast<size_t>(at)] += t.TxRing[t.TxRead & tx::kTxRingMask] * scale;
        }
    }
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::lround(mix[i] + noise(rng)), -32768L, 32767L));
    return out;
}

// The audio frequency of print channel `channel` after a click on waterfall
// pixel `clickX`. Leaves the receive state reset.
double BandHz(int mode, int clickX, int channel) {
    rx::ResetRxState();
    rx::CursorClick(clickX);
    const double hz = rx::ChannelAudioHz(mode, Rx().PrintColumn, channel);
    rx::ResetRxState();
    return hz;
}

// A receiver in speed mode `mode` with the print centred where a click on
// waterfall pixel `clickX` puts it, reading what it prints.
class Listener {
public:
    Listener(int mode, int clickX) : reader(rx::kDefaultMinConfidence), mode_(mode) {
        rx::ResetRxState();
        tx::ResetTxState();
        tx::FillEdgeRamp();
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
        testing_support::FakeSpeedControls controls;
        controls.item = mode;
        controls.sensitivity = 6;
        Rx().FirstSetUp = true;
        rx::ApplySpeedMode(controls);
        rx::CursorClick(clickX);
        reader.Reset(mode);
    }
    // Block by block, as the capture pump does; every tick's peaks to the reader.
    void Hear(const std::vector<int16_t>& audio) {
        auto& r = Rx();
        for (size_t pos = 0; pos + rx::kBlockSamples <= audio.size(); pos += rx::kBlockSamples) {
            std::copy_n(audio.begin() + static_cast<long>(pos), rx::kBlockSamples,
                        r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots]);
            r.CaptureWrite++;
            r.CaptureReady = 1;
            while (rx::TickHasWork(mode_)) {
                rx::RunTick(mode_, waterfall, print);
                const double consumed = static_cast<double>(r.CaptureRead) * rx::kBlockSamples;
                rx::FeedTick(reader, mode_, kEpoch + std::llround(consumed * 1000.0 / kRate));
            }
            for (rx::HeardMessage& m : reader.TakeFinished()) heard.push_back(std::move(m));
            for (const rx::HeardMessage& m : reader.Pending()) {
                std::string t;
                for (const rx::ReadChar& c : m.chars) t += c.ch;
                if (pending.empty() || pending.back().second != t) pending.push_back({m.channel, t});
            }
        }
    }
    // Every new text of a message still arriving, with its channel.
    std::vector<std::pair<int, std::string>> pending;

    rx::Reader reader;
    std::vector<rx::HeardMessage> heard;
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};

private:
    int mode_;
};

std::string Text(const rx::HeardMessage& m) {
    std::string s;
    for (const rx::ReadChar& c : m.chars) s += c.ch;
    return s;
}

// Samples to let a message finish after its last character: two character
// times, the reader's look-ahead and the widest glyph, with room to spare.
int64_t Tail(int mode) { return 40 * ColumnSamples(mode); }
int64_t Lead(int mode) { return 10 * ColumnSamples(mode); }

// The UTC time the reader gives a character starting at sample `s`: the end of
// the analysis step holding its first audio.
rx::UtcMs TimeAt(int mode, int64_t s) {
    const int64_t step = FftSize(mode) / 4;
    return kEpoch + std::llround(static_cast<double>((s / step + 1) * step) * 1000.0 / kRate);
}

TEST(ReaderFont, GlyphsAreTheTypedOnes) {
    for (const auto& [ch, columns] : kGlyphs) {
        const rx::HellGlyph* g = rx::HellFont(static_cast<uint8_t>(ch));
        ASSERT_NE(g, nullptr) << ch;
        ASSERT_EQ(g->width, columns.size()) << ch;
        for (size_t c = 0; c < columns.size(); ++c) EXPECT_EQ(g->columns[c], columns[c]) << ch << " column " << c;
    }
}

// Each speed mode, clean and weak: the text, one message, in the band the
// station is in, with the time of every character.
TEST(Reader, ReadsAWordInEachSpeedMode) {
    const struct {
        int mode;
        const char* text;
        double snrDb;
        double noiseSigma;
    } cases[] = {
        {1, "CQ DE N0CALL", -6, kNoiseSigma}, {1, "CQ DE N0CALL", -18, kNoiseSigma}, {2, "TEST", -6, kNoiseSigma},
        {2, "TEST", -22, kNoiseSigma},        {3, "HI", -10, kNoiseSigma},           {3, "HI", -26, kNoiseSigma},
        // A synthesised recording with no noise at all between the tones.
        {1, "CQ DE N0CALL", -6, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.snrDb << " dB, noise " << c.noiseSigma);
        const std::string text = c.text;
        const int64_t lead = Lead(c.mode);
        const int64_t total = lead + Columns(text) * ColumnSamples(c.mode) + Tail(c.mode);
        const auto air = Air(c.mode, {{text, BandHz(c.mode, 222, 3), c.snrDb, lead}}, total, 7, c.noiseSigma);
        Listener l(c.mode, 222);
        l.Hear(air);
        ASSERT_EQ(l.heard.size(), 1u);
        const rx::HeardMessage& m = l.heard[0];
        EXPECT_EQ(Text(m), text);
        EXPECT_EQ(m.channel, 3);
        EXPECT_EQ(m.speedIndex, c.mode);
        EXPECT_TRUE(m.finished);
        // Times: the first character where its audio starts, each later one
        // the widths of those before it later, within two analysis steps.
        const double stepMs = FftSize(c.mode) / 4 * 1000.0 / kRate;
        int64_t at = lead;
        for (size_t i = 0; i < m.chars.size() && i < text.size(); ++i) {
            if (text[i] != ' ') {
                EXPECT_NEAR(static_cast<double>(m.chars[i].time), TimeAt(c.mode, at), 2 * stepMs) << i;
            }
            at += Columns(text.substr(i, 1)) * ColumnSamples(c.mode);
        }
        EXPECT_NEAR(static_cast<double>(m.endTime), TimeAt(c.mode, at) - stepMs, 2 * stepMs);
        EXPECT_GE(m.MeanConfidence(), rx::kDefaultMinConfidence);
        EXPECT_TRUE(l.reader.Pending().empty());
    }
}

// "CQ DE N0CALL" in mode 1 with the audio starting ten columns in: the times
// written out (column 2600.635 ms, first step 92.880 ms).
TEST(Reader, TimesOfTheCharactersInMode1) {
    const std::string text = "CQ DE N0CALL";
    const int64_t lead = Lead(1);
    const auto air = Air(1, {{text, BandHz(1, 222, 3), -10, lead}}, lead + Columns(text) * ColumnSamples(1) + Tail(1), 3);
    Listener l(1, 222);
    l.Hear(air);
    ASSERT_EQ(l.heard.size(), 1u);
    const std::vector<std::pair<char, rx::UtcMs>> expected = {
        {'C', 26099},  {'Q', 41703},  {'D', 67709},  {'E', 83313},  {'N', 109320},
        {'0', 124923}, {'C', 140527}, {'A', 156131}, {'L', 171735}, {'L', 187339},
    };
    // While it arrived it was shown growing, in its own band only.
    EXPECT_GE(l.pending.size(), 5u);
    for (const auto& [channel, shown] : l.pending) {
        EXPECT_EQ(channel, 3);
        EXPECT_EQ(text.compare(0, shown.size(), shown), 0) << shown;
    }
    std::vector<std::pair<char, rx::UtcMs>> got;
    for (const rx::ReadChar& c : l.heard[0].chars)
        if (c.ch != ' ') got.push_back({c.ch, c.time - kEpoch});
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << i;
        EXPECT_NEAR(static_cast<double>(got[i].second), static_cast<double>(expected[i].second), 186.0) << i;
    }
}

// Two stations at once, three bands apart, each read in its own band.
TEST(Reader, TwoWordsInTwoBandsAtOnce) {
    const int64_t lead = Lead(1);
    const int64_t total = lead + (Columns("CQ DE N0CALL") + 6) * ColumnSamples(1) + Tail(1);
    const auto air = Air(1, {{"CQ DE N0CALL", BandHz(1, 300, 1), -12, lead}, {"TEST HI", BandHz(1, 300, 4), -12, lead + 3 * 4096}},
                         total, 11);
    Listener l(1, 300);
    l.Hear(air);
    ASSERT_EQ(l.heard.size(), 2u);
    std::map<int, std::string> byChannel;
    for (const auto& m : l.heard) byChannel[m.channel] = Text(m);
    EXPECT_EQ(byChannel[1], "CQ DE N0CALL");
    EXPECT_EQ(byChannel[4], "TEST HI");
}

// Every phase of the glyph columns against the print columns (an analysis step
// is 1024 samples in mode 1, a print column 28 steps), and halfway between steps.
TEST(Reader, EveryPhaseOfTheGlyphColumns) {
    const std::string text = "HI DE";
    for (int64_t offset : {0, 512, 5 * 1024, 9 * 1024 + 512, 14 * 1024, 18 * 1024 + 512, 23 * 1024, 27 * 1024 + 512}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset << " samples");
        const int64_t lead = Lead(1) + offset;
        const auto air = Air(1, {{text, BandHz(1, 222, 3), -12, lead}}, lead + Columns(text) * ColumnSamples(1) + Tail(1),
                             static_cast<unsigned>(offset));
        Listener l(1, 222);
        l.Hear(air);
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(Text(l.heard[0]), text);
        EXPECT_NEAR(static_cast<double>(l.heard[0].StartTime()), TimeAt(1, lead), 2 * 92.88);
    }
}

// The sending station's sound card 300 ppm fast or slow: its audio resampled.
TEST(Reader, SoundCardClockOff300ppm) {
    const std::string text = "CQ CQ DE N0CALL N0CALL";
    for (double ppm : {300.0, -300.0}) {
        SCOPED_TRACE(testing::Message() << ppm << " ppm");
        const int64_t lead = Lead(1);
        const std::vector<int16_t> air =
            Air(1, {{text, BandHz(1, 222, 3), -12, lead}}, lead + Columns(text) * ColumnSamples(1) + Tail(1), 5);
        Listener l(1, 222);
        // Their sample i is heard at our time i * (1 + ppm): linear interpolation.
        std::vector<int16_t> heard;
        const double ratio = 1.0 / (1.0 + ppm * 1e-6);
        for (double t = 0; t + 1 < static_cast<double>(air.size()); t += ratio) {
            const size_t i = static_cast<size_t>(t);
            const double f = t - static_cast<double>(i);
            heard.push_back(static_cast<int16_t>(std::lround(air[i] * (1 - f) + air[i + 1] * f)));
        }
        l.Hear(heard);
        ASSERT_EQ(l.heard.size(), 1u);
        EXPECT_EQ(Text(l.heard[0]), text);
    }
}

// A tone drifting up by 1 Hz across its message, from 1.5 Hz above the middle
// band's centre over the edge into the band above: one message, whole.
TEST(Reader, ToneDriftingAcrossABandEdge) {
    const std::string text = "CQ DE N0CALL K";
    const double centre = BandHz(1, 222, 3);
    std::vector<Station> chars;
    int64_t at = Lead(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const double hz = centre + 1.5 + static_cast<double>(i) / static_cast<double>(text.size() - 1);
        chars.push_back({text.substr(i, 1), hz, -14, at});
        at += Columns(text.substr(i, 1)) * ColumnSamples(1);
    }
    const auto air = Air(1, chars, at + Tail(1), 23);
    Listener l(1, 222);
    l.Hear(air);
    ASSERT_EQ(l.heard.size(), 1u);
    EXPECT_EQ(Text(l.heard[0]), text);
}

// A pause of three character times ends a message; a pause of one does not.
TEST(Reader, PauseSplitsAMessage) {
    const double hz = BandHz(1, 222, 3);
    const int64_t lead = Lead(1);
    const int64_t column = ColumnSamples(1);
    const int64_t second = lead + (Columns("CQ DE") + 18) * column;
    const int64_t third = second + (Columns("N0CALL") + 6) * column;
    const int64_t total = third + Columns("HI") * column + Tail(1);
    const auto air = Air(1, {{"CQ DE", hz, -10, lead}, {"N0CALL", hz, -10, second}, {"HI", hz, -10, third}}, total, 9);
    Listener l(1, 222);
    l.Hear(air);
    ASSERT_EQ(l.heard.size(), 2u);
    EXPECT_EQ(Text(l.heard[0]), "CQ DE");
    EXPECT_EQ(Text(l.heard[1]), "N0CALL HI");
    EXPECT_LT(l.heard[0].endTime, l.heard[1].StartTime());
}

// Text off the air that means something to a page or a log is read as itself.
TEST(Reader, HostileCharactersReadAsThemselves) {
    const std::string text = "<A&B\"";
    const int64_t lead = Lead(1);
    const auto air = Air(1, {{text, BandHz(1, 222, 3), -8, lead}}, lead + Columns(text) * ColumnSamples(1) + Tail(1), 13);
    Listener l(1, 222);
    l.Hear(air);
    ASSERT_EQ(l.heard.size(), 1u);
    EXPECT_EQ(Text(l.heard[0]), text);
}

// Nothing but noise: no message.
TEST(Reader, NoiseAloneIsNotRead) {
    for (int mode = 1; mode <= 3; ++mode) {
        const auto air = Air(mode, {}, 60 * ColumnSamples(mode) / (mode == 3 ? 3 : 1), 17 + static_cast<unsigned>(mode));
        Listener l(mode, 222);
        l.Hear(air);
        EXPECT_TRUE(l.heard.empty()) << "mode " << mode << ": " << (l.heard.empty() ? "" : Text(l.heard[0]));
    }
}

// Mode 0 prints one wide channel and is not read.
TEST(Reader, AircraftReferenceModeIsNotRead) {
    rx::Reader reader(0.0f);
    reader.Reset(0);
    const float peaks[7] = {100, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 20000; ++i) reader.Step(peaks, kEpoch + i);
    EXPECT_TRUE(reader.TakeFinished().empty());
    EXPECT_TRUE(reader.Pending().empty());
}

// In "1.5" and "0.75 Char/min" a steady tone stepped across the middle band by
// one transform bin prints whole (at the level of its strongest column) in the
// middle band or a neighbour; a word sent where the third column of the middle
// band is read back.
TEST(Reader, NoDeafGapsBetweenTheBands) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const double lowEdge = BandHz(mode, 222, 3) - 1.5 * 1.3458251953125;
        Listener l(mode, 222);
        const double bin = 5512.5 / FftSize(mode);
        const int steps = static_cast<int>(std::ceil(3 * 1.3458251953125 / bin)) + 1;
        for (int i = 0; i <= steps; ++i) {
            const double hz = lowEdge + i * bin;
            // A steady tone for two full windows.
            const int64_t n = 2LL * FftSize(mode) * 2;
            std::vector<int16_t> tone(static_cast<size_t>(n));
            for (int64_t k = 0; k < n; ++k)
                tone[static_cast<size_t>(k)] = static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * M_PI * hz * k / kRate)));
            l.Hear(tone);
            const float* row = Rx().MagnitudeRow;
            const float trace = *std::max_element(row, row + rx::kColumns);
            int best = 0;
            for (int a = 1; a < 7; ++a)
                if (rx::ChannelPeak(mode, a) > rx::ChannelPeak(mode, best)) best = a;
            EXPECT_EQ(rx::ChannelPeak(mode, best), trace) << hz << " Hz";
            EXPECT_GE(best, 2) << hz << " Hz";
            EXPECT_LE(best, 4) << hz << " Hz";
        }
        // The tone of the middle band's third column, half a column above its middle.
        const double third = BandHz(mode, 222, 3) + 1.3458251953125;
        const int64_t lead = Lead(mode);
        const auto air = Air(mode, {{"HI", third, -10, lead}}, lead + Columns("HI") * ColumnSamples(mode) + Tail(mode), 21);
        Listener word(mode, 222);
        word.Hear(air);
        ASSERT_EQ(word.heard.size(), 1u);
        EXPECT_EQ(Text(word.heard[0]), "HI");
        EXPECT_GE(word.heard[0].channel, 2);
        EXPECT_LE(word.heard[0].channel, 4);
    }
}

}  // namespace
