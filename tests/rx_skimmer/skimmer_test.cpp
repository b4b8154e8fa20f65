// The reader fed from the audio, against references of its own: glyph bitmaps
// typed from the font table, and audio from the transmitter's synthesis with
// seeded white Gaussian noise (3000 per sample; SNR in 2500 Hz).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rx/GlyphDecoder.h"
#include "rx/HellChannel.h"
#include "rx/Messages.h"
#include "rx/NoiseFloor.h"
#include "rx/PixelGrid.h"
#include "rx/PixelLikelihood.h"
#include "rx/Skimmer.h"
#include "rx_skimmer/SkimFeed.h"

namespace {

using testing_support::SkimReceive;
using testing_support::SkimStation;

// ln I0(x) against tabulated values of I0 (Abramowitz and Stegun, table 9.8).
TEST(PixelLikelihood, LogBesselI0) {
    const struct {
        double x, i0;
    } table[] = {{0, 1}, {0.5, 1.0634833707}, {1, 1.2660658778}, {2, 2.2795853023}, {3.75, 9.1189458608},
                 {5, 27.239871823}, {10, 2815.7166284}, {50, 2.9325537838e20}};
    for (const auto& t : table) EXPECT_NEAR(rx::LogBesselI0(t.x), std::log(t.i0), 2e-6) << t.x;
}

// A column sliding a pixel at a time over keyed strokes in noise scores every
// word as the plain per-word formula does, for each stroke length added up,
// and bit for bit as the column scored on its own.
TEST(PixelLikelihood, SlidingColumnScoresEveryWordAsTheFormula) {
    const std::vector<uint32_t>& words = rx::GlyphDecoder::Words();
    std::mt19937 rng(2027);
    std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f));
    const double a = 1.5, sigma2 = 1.0;
    for (int coherent : {1, 2, 4}) {
        rx::PixelLikelihood likelihood(words, coherent);
        std::vector<std::complex<float>> pixels;
        std::vector<float> slid, alone;
        for (int p = 0; p < 60; ++p) {
            // Strokes of 1 to 6 pixels, the phase turning slowly along them.
            const bool keyed = (p / 3) % 3 != 0 && p % 7 != 0;
            const std::complex<float> tone = keyed ? std::polar(static_cast<float>(a), 0.3f + 0.2f * p) : 0.0f;
            pixels.push_back(tone + std::complex<float>(noise(rng), noise(rng)));
            likelihood.Push(pixels.back());
            if (pixels.size() < rx::kGlyphRows) continue;
            const std::complex<float>* column = pixels.data() + pixels.size() - rx::kGlyphRows;
            likelihood.ScoreLast(a, sigma2, slid);
            likelihood.Score(column, a, sigma2, alone);
            ASSERT_EQ(slid.size(), words.size());
            EXPECT_EQ(slid, alone) << "coherent " << coherent << ", pixel " << p;
            for (size_t w = 0; w < words.size(); ++w) {
                const double ref = rx::PixelLikelihood::WordScore(words[w], column, a, sigma2, coherent);
                ASSERT_NEAR(slid[w], ref, 1e-4 * (1 + std::abs(ref))) << "coherent " << coherent << ", pixel " << p
                                                                      << ", word " << std::hex << words[w];
            }
        }
    }
}

// Pixels of typed glyph bitmaps (bottom row first, as sent), each keyed pixel
// the tone at amplitude 2 with a phase that turns along the stroke, plus
// complex Gaussian noise of variance 1, decoded column by column.
// A channel started with the audio: its first pixels' timing windows reach
// before the first sample, where nothing was heard. Silence then gives zero
// pixels and leaves the pixel timing at its nominal length in every mode.
TEST(HellChannel, SilenceFromTheFirstSampleGivesZeroPixelsAndNominalTiming) {
    // One pixel at the sound rate in speed modes 1 to 3, and in 86 Hz samples.
    const std::pair<int, double> modes[] = {{2048, 16.0}, {4096, 32.0}, {8192, 64.0}};
    for (const auto& [pixelSamples, nominal] : modes) {
        rx::HellChannel channel(1000.0, pixelSamples);
        const std::vector<int32_t> silence(static_cast<size_t>(pixelSamples) * 20, 0);
        std::vector<rx::Cplx> pixels;
        channel.Feed(silence.data(), static_cast<int>(silence.size()), pixels);
        ASSERT_GE(pixels.size(), 18u) << pixelSamples;
        for (const rx::Cplx z : pixels) EXPECT_EQ(z, rx::Cplx(0, 0)) << pixelSamples;
        EXPECT_EQ(channel.PixelLength(), nominal) << pixelSamples;
    }
}

// A channel whose loop moved its tone about between steps (as when pulling in
// on a station found 1.2 Hz off, then wandering in the noise) gives samples
// whose phase wanders with it. Mixed again at the tone actually sent, their
// phase stands still; for a tone sliding 2 Hz over the audio, the same along
// the slide. The reference is the tone as synthesized: mixed at its own
// frequency, a sample's phase is the same throughout.
TEST(HellChannel, MixedAgainAtTheSentToneThePhaseStandsStill) {
    constexpr double kRate = 11025.0, kBlock = 128.0;
    struct Case {
        double hz, slideHz;  // the tone sent, and how far it slides over the audio
    };
    const Case cases[] = {{1000.37, 0.0}, {812.6, 2.0}};
    for (const Case& c : cases) {
        const int n = 128 * 2048;
        const double perSample = c.slideHz / n;  // Hz a sound sample
        std::vector<int32_t> audio(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            audio[static_cast<size_t>(i)] = static_cast<int32_t>(
                std::lround(10000.0 * std::cos(6.283185307179586 * (c.hz * i + 0.5 * perSample * i * i) / kRate)));
        rx::HellChannel channel(c.hz + 1.2, 2048);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> wander(-0.15, 0.15);
        std::vector<rx::Cplx> pixels, mixed;
        std::vector<double> tones;
        constexpr int kStep = 2048;  // "3 Char/min"
        for (int i = 0; i < n; i += kStep) {
            const double tone = channel.ToneHz();
            channel.Feed(audio.data() + i, kStep, pixels, &mixed);
            tones.resize(mixed.size(), tone);
            // The loop's way: most of the way there each step, and some noise.
            channel.Retune(0.5 * (c.hz + perSample * (i + kStep) - channel.ToneHz()) + wander(rng));
        }
        ASSERT_EQ(mixed.size(), static_cast<size_t>(n / 128));
        // The phase's range from the first sample's.
        auto spread = [](const std::vector<rx::Cplx>& z) {
            double lo = 0, hi = 0;
            for (size_t k = 0; k < z.size(); ++k) {
                const double d = std::arg(z[k] * std::conj(z[0]));
                lo = std::min(lo, d), hi = std::max(hi, d);
            }
            return hi - lo;
        };
        // A sample's middle falls 63.5 sound samples into its block.
        const double hz0 = c.hz + perSample * 63.5;
        const std::vector<rx::Cplx> again = rx::MixAgain(mixed, tones, hz0, perSample * kBlock);
        EXPECT_LT(spread(again), 0.05) << c.hz;
        EXPECT_GT(spread(mixed), 1.0) << c.hz;
        for (size_t k = 0; k < mixed.size(); ++k) ASSERT_NEAR(std::abs(again[k]), std::abs(mixed[k]), 1e-3 * std::abs(mixed[k]));
        if (c.slideHz > 0) {
            EXPECT_GT(spread(rx::MixAgain(mixed, tones, c.hz + c.slideHz / 2, 0)), 1.0);
        }
    }
}

// The noise in a pixel's sum is the samples' variance times the pixel's
// length, whatever sits on the station's tone: complex Gaussian noise of
// variance 1 a sample, alone; with the station keyed on a third of its pixels
// (boundaries half a pixel from the ones summed, 3 dB over the noise a pixel);
// with the station 1.5 Hz off its channel and 15 dB up; and with a neighbour
// 27 Hz up at 20 dB, on two of the places measured.
TEST(NoiseFloor, MeasuresTheNoiseBesideTheTone) {
    const double rate = 11025.0 / 128;
    const struct {
        int len;
        double stationDb, stationHz, neighbourDb;
    } cases[] = {{16, -100, 0, -100}, {16, 3, 0, -100}, {64, 3, 0, -100},
                 {16, 15, 1.5, -100}, {64, 15, 1.5, -100}, {16, -100, 0, 20}, {32, 3, 0, 20}};
    for (const auto& c : cases) {
        std::mt19937 rng(31);
        std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f));
        std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
        // A keyed pixel's sum is len times the sample amplitude: its energy
        // over the noise's (len) is len a^2.
        const float a = static_cast<float>(std::sqrt(std::pow(10.0, c.stationDb / 10) / c.len));
        const float b = static_cast<float>(std::sqrt(std::pow(10.0, c.neighbourDb / 10) / c.len));
        const int pixels = 1400;
        std::vector<rx::Cplx> samples(static_cast<size_t>(pixels * c.len));
        float phase = 0;
        for (size_t k = 0; k < samples.size(); ++k) {
            const size_t keyPixel = (k + static_cast<size_t>(c.len / 2)) / static_cast<size_t>(c.len);
            if ((k + static_cast<size_t>(c.len / 2)) % static_cast<size_t>(c.len) == 0 && keyPixel % 3 == 0) phase = turn(rng);
            rx::Cplx x(noise(rng), noise(rng));
            if (keyPixel % 3 == 0) x += std::polar(a, phase + static_cast<float>(6.2831853 * c.stationHz * k / rate));
            x += std::polar(b, static_cast<float>(6.2831853 * 27.0 * k / rate));
            samples[k] = x;
        }
        rx::NoiseFloor floor(c.len);
        for (int p = 0; p < pixels; ++p) floor.Pixel(&samples[static_cast<size_t>(p * c.len)], c.len);
        EXPECT_NEAR(floor.Sigma2() / c.len, 1.0, 0.1) << c.len << " " << c.stationDb << " " << c.neighbourDb;
    }
}

// A pixel of one sample has the same energy at every offset: its square. Over
// several turns of the 1024-pixel window, with many equal energies, the
// estimate is the window's median over ln 2, re-made every 56 pixels after
// the first 64, the mean of the first 16 before that.
TEST(NoiseFloor, EstimateIsTheWindowsMedianOverLn2) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> level(0, 40);
    rx::NoiseFloor floor(16);
    std::vector<float> energies;
    double expected = 0;
    for (int p = 1; p <= 3500; ++p) {
        const rx::Cplx z(static_cast<float>(level(rng)) * 0.25f, 0.0f);
        floor.Pixel(&z, 1);
        energies.push_back(std::norm(z));
        if (p > 64 && p % 56 != 0) {
            ASSERT_EQ(floor.Sigma2(), expected) << p;
            continue;
        }
        if (p < 16) {
            double sum = 0;
            for (float e : energies) sum += e;
            expected = sum / p;
        } else {
            std::vector<float> window(energies.end() - std::min<long>(p, 1024), energies.end());
            std::sort(window.begin(), window.end());
            expected = window[window.size() / 2] / std::log(2.0);
        }
        ASSERT_EQ(floor.Sigma2(), expected) << p;
    }
}

// The audio may end anywhere: after idle columns, right after the last
// keyed column (a glyph's blank column missing, still read), or two columns
// into a glyph (not read: half a glyph is not a reading).
TEST(GlyphDecoder, ReadsTypedBitmapsInNoise) {
    const std::vector<uint32_t> typed = {
        0, 0, 0,
        0x0FFC, 0x00C0, 0x00C0, 0x00C0, 0x0FFC, 0x0000,  // H
        0x0C0C, 0x0FFC, 0x0C0C, 0x0000,                  // I
        0, 0, 0, 0,                                      // a space
        0x0FFC, 0x0CCC, 0x0CCC, 0x0CCC, 0x0C0C, 0x0000,  // E
    };
    const std::vector<uint32_t> f = {0x0FFC, 0x0CC0, 0x0CC0, 0x0CC0, 0x0C00, 0x0000};  // F
    const struct {
        size_t fColumns, idle;
        const char* text;
    } endings[] = {{6, 14, "HI EF"}, {5, 0, "HI EF"}, {2, 0, "HI E"}};
    for (const auto& end : endings) {
        std::vector<uint32_t> words = typed;
        words.insert(words.end(), f.begin(), f.begin() + static_cast<long>(end.fColumns));
        words.insert(words.end(), end.idle, 0u);
        for (int coherent : {1, 4}) {
            std::mt19937 rng(11);
            std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f));
            rx::PixelLikelihood likelihood(rx::GlyphDecoder::Words(), coherent);
            rx::GlyphDecoder decoder(6.0, 3.0);
            std::string text;
            std::vector<float> scores;
            float phase = 0.3f;
            for (uint32_t word : words) {
                std::complex<float> column[rx::kGlyphRows];
                for (int r = 0; r < rx::kGlyphRows; ++r) {
                    phase += 0.2f;
                    const float a = (word >> r) & 1u ? 2.0f : 0.0f;
                    column[r] = std::polar(a, phase) + std::complex<float>(noise(rng), noise(rng));
                }
                likelihood.Score(column, 2.0, 1.0, scores);
                decoder.Column(scores);
            }
            int64_t last = -1;
            for (const rx::DecodedGlyph& g : decoder.Take(0)) {
                if (last >= 0 && g.column - last >= 3) text += ' ';
                text += g.ch;
                last = g.column + g.width;
                EXPECT_GT(g.confidence, 0.9f) << g.ch;
            }
            EXPECT_EQ(text, end.text) << "coherent " << coherent << ", F's first " << end.fColumns << " columns";
        }
    }
}

// A sign seldom sent pays 3 nats more to be read than a letter or a common
// sign: each glyph, typed from the font table without noise, at the amplitude
// where its columns stand 7.5 nats out of idle (the reference: the per-word
// likelihood summed over its columns), is read after the 6 nats every
// character pays when it is a letter or one of / ? . , - = +, and not at all
// when it is one of the others.
TEST(GlyphDecoder, SeldomSentSignsPayMore) {
    const struct {
        char ch;
        std::vector<uint32_t> columns;
        bool read;
    } cases[] = {
        {'L', {0x0FFC, 0x000C, 0x000C, 0x000C, 0x000C, 0x0000}, true},
        {'.', {0x001C, 0x001C, 0x0000}, true},
        {'/', {0x000C, 0x0030, 0x00C0, 0x0300, 0x0C00, 0x0000}, true},
        {'`', {0x0F00, 0x0C00, 0x0000}, false},
        {'[', {0x0FFC, 0x0C0C, 0x0C0C, 0x0000}, false},
        {'{', {0x0080, 0x0FF8, 0x380E, 0x3006, 0x0000}, false},
    };
    auto pixels = [](uint32_t word, double a) {
        std::vector<std::complex<float>> column(rx::kGlyphRows);
        for (int r = 0; r < rx::kGlyphRows; ++r)
            column[static_cast<size_t>(r)] = std::polar(static_cast<float>((word >> r) & 1u ? a : 0.0), 0.7f);
        return column;
    };
    for (const auto& c : cases) {
        auto reference = [&](double a) {
            double sum = 0;
            for (uint32_t w : c.columns) sum += rx::PixelLikelihood::WordScore(w, pixels(w, a).data(), a, 1.0, 4);
            return sum;
        };
        double lo = 0.1, hi = 10;
        for (int i = 0; i < 60; ++i) (reference((lo + hi) / 2) < 7.5 ? lo : hi) = (lo + hi) / 2;
        const double a = (lo + hi) / 2;
        rx::PixelLikelihood likelihood(rx::GlyphDecoder::Words(), 4);
        rx::GlyphDecoder decoder(6.0, 3.0);
        std::vector<uint32_t> words(4, 0u);
        words.insert(words.end(), c.columns.begin(), c.columns.end());
        words.insert(words.end(), 8, 0u);
        std::vector<float> scores;
        for (uint32_t w : words) {
            likelihood.Score(pixels(w, a).data(), a, 1.0, scores);
            decoder.Column(scores);
        }
        const std::vector<rx::DecodedGlyph> read = decoder.Take(0);
        if (!c.read) {
            EXPECT_TRUE(read.empty()) << c.ch << " read as " << (read.empty() ? ' ' : read[0].ch);
            continue;
        }
        ASSERT_EQ(read.size(), 1u) << c.ch;
        EXPECT_EQ(read[0].ch, c.ch);
        EXPECT_EQ(read[0].column, 4);
        EXPECT_NEAR(read[0].score, 7.5 - 6.0, 1e-3) << c.ch;
    }
}

// A message's characters at either end are kept when they stand more than 4
// nats out of idle; weak ones inside are kept whatever their score.
TEST(MessageBuilder, DropsOnlyWeakCharactersAtItsEnds) {
    const struct {
        std::vector<float> scores;  // of X, A, B, C, Y, back to back
        const char* text;
    } cases[] = {
        {{3.9f, 30, 2, 30, 3}, "ABC"},
        {{4.5f, 30, -1, 30, 5}, "XABCY"},
        {{-1, 3, 30, 30, 2}, "BC"},
    };
    for (const auto& c : cases) {
        rx::MessageBuilder builder(12, 20.0, 4.0, 0.9f);
        const char* chars = "XABCY";
        for (size_t i = 0; i < c.scores.size(); ++i) {
            rx::DecodedGlyph g;
            g.ch = chars[i];
            g.column = static_cast<int64_t>(6 * i);
            g.width = 6;
            g.confidence = 1.0f;
            g.score = c.scores[i];
            builder.Add(g, 84 * static_cast<int64_t>(i), 84 * static_cast<int64_t>(i + 1));
        }
        const std::optional<rx::SkimMessage> m = builder.Finish();
        ASSERT_TRUE(m.has_value()) << c.text;
        EXPECT_EQ(m->Text(), c.text);
    }
}

// Messages read on different column grids over the same time: the ones kept
// are those that do not overlap with the largest total score (worked out by
// hand for each case), not the one best of a chain that overlaps.
TEST(MessageBuilder, KeepsTheLikeliestMessagesThatDoNotOverlap) {
    struct Found {
        int64_t first, end;
        double score;
    };
    const struct {
        std::vector<Found> found;
        std::vector<size_t> kept;
    } cases[] = {
        // A grid a few pixels off reads both messages and the pause as one.
        {{{15, 379, 102.0}, {4, 690, 37.4}, {12, 698, 52.1}, {519, 687, 27.8}}, {0, 3}},
        // One reading across both that beats the two together.
        {{{0, 300, 50.0}, {0, 700, 200.0}, {400, 700, 60.0}}, {1}},
        // Messages that meet without overlapping are both kept.
        {{{0, 300, 50.0}, {300, 600, 40.0}, {100, 500, 80.0}}, {0, 1}},
        {{{10, 20, 5.0}}, {0}},
    };
    for (const auto& c : cases) {
        std::vector<rx::SkimMessage> found;
        for (const Found& f : c.found) {
            rx::SkimMessage m;
            m.firstPixel = f.first;
            m.endPixel = f.end;
            m.score = f.score;
            found.push_back(m);
        }
        EXPECT_EQ(rx::LikeliestApart(found, found.size()), c.kept) << "first of " << c.found.size();
    }
}

// Keyed strokes (runs of 1 to 6 pixels, each with a phase of its own, apart by
// 1 to 4 idle pixels) at 86 Hz samples whose pixel boundaries are laid down by
// hand: the first at `firstEnd`, then every `length` samples (a sender's clock
// off by up to 1000 ppm). The grid fitted must put every boundary of the
// message within a sample of where it was laid, pixels of 16 samples; and
// silence gives no grid.
TEST(PixelGrid, FindsTheBoundariesAndTheClockOfKeyedStrokes) {
    const int len = 16;
    const struct {
        double firstEnd, length;
    } cases[] = {{16.0, 16.0}, {20.5, 16.0}, {27.25, 16.0 * 1.0007}, {17.75, 16.0 * 0.999}, {30.0, 16.0 * 1.001}};
    for (const auto& c : cases) {
        std::mt19937 rng(23);
        std::normal_distribution<float> noise(0.0f, std::sqrt(0.5f));
        std::uniform_real_distribution<float> turn(0.0f, 6.2831853f);
        const int pixels = 1200;
        std::vector<bool> keyed(pixels + 1, false);
        std::vector<float> phase(pixels + 1, 0.0f);
        for (int j = 1; j < pixels;) {
            const int run = 1 + static_cast<int>(rng() % 6), idle = 1 + static_cast<int>(rng() % 4);
            const float p = turn(rng);
            for (int k = j; k < std::min(pixels, j + run); ++k) keyed[k] = true, phase[k] = p;
            j += run + idle;
        }
        // Pixel j spans [firstEnd + (j - 1) length, firstEnd + j length); a sample belongs where its middle lies.
        const int64_t n = static_cast<int64_t>(c.firstEnd + (pixels - 1) * c.length);
        std::vector<rx::Cplx> samples(static_cast<size_t>(n));
        for (int64_t x = 0; x < n; ++x) {
            const int j = static_cast<int>(std::floor((x + 0.5 - c.firstEnd) / c.length)) + 1;
            const rx::Cplx tone = j >= 1 && j < pixels && keyed[j] ? std::polar(1.0f, phase[j]) : rx::Cplx(0, 0);
            samples[static_cast<size_t>(x)] = tone + rx::Cplx(noise(rng), noise(rng));
        }
        const std::vector<rx::PixelGrid> grids = rx::FitPixelGrids(samples, len);
        ASSERT_FALSE(grids.empty()) << c.length;
        const rx::PixelGrid& g = grids.front();
        double worst = 0;
        for (double e = g.firstEnd; e < n; e += g.length) {
            const double j = std::round((e - c.firstEnd) / c.length);
            worst = std::max(worst, std::abs(e - (c.firstEnd + j * c.length)));
        }
        EXPECT_LE(worst, 1.0) << c.firstEnd << " " << c.length;

        std::vector<int64_t> ends;
        const std::vector<rx::Cplx> sums = rx::PixelsOnGrid(samples, len, g, ends);
        ASSERT_EQ(sums.size(), ends.size());
        ASSERT_FALSE(ends.empty());
        EXPECT_GE(ends.front(), len);
        EXPECT_LE(ends.back(), n);
        for (size_t i = 1; i < ends.size(); ++i) EXPECT_NEAR(ends[i] - ends[i - 1], c.length, 1.0);
    }
    EXPECT_TRUE(rx::FitPixelGrids(std::vector<rx::Cplx>(4000, rx::Cplx(0, 0)), len).empty());
}

struct Heard {
    std::string text;
    double hz;
    double start, end;  // seconds
};

std::vector<Heard> Read(int mode, const std::vector<SkimStation>& stations, double seconds, unsigned seed,
                        double ppm = 0) {
    rx::Skimmer reader(rx::kDefaultMinConfidence);
    SkimReceive(reader, mode, stations, seconds, seed, ppm);
    std::vector<Heard> out;
    for (const rx::SkimMessage& m : reader.TakeFinished()) {
        out.push_back({m.Text(), m.audioHz, m.StartTime() / 1000.0, m.endTime / 1000.0});
        std::printf("  %.3f Hz %.1f..%.1f s: \"%s\" (mean confidence %.2f)\n", m.audioHz, out.back().start,
                    out.back().end, m.Text().c_str(), m.MeanConfidence());
    }
    return out;
}

// Seconds of one glyph column in speed mode `mode`: 14 pixels of N/2 samples.
double ColumnSeconds(int mode) { return 14.0 * rx::kSpeedProfiles[mode].FftSize / 2 / 11025.0; }

// A word in each speed mode, strong and weak: read whole at its tone, starting
// within a pixel and a step of when it was sent.
TEST(Skimmer, WordInEachModeStrongAndWeak) {
    const struct {
        int mode;
        const char* text;
        double hz, snr;
    } cases[] = {
        {1, "CQ DE", 1000.0, -6}, {1, "CQ DE", 1234.5, -20}, {2, "HI", 888.8, -6},
        {2, "HI", 1111.1, -23},   {3, "HI", 955.5, -6},      {3, "HI", 1300.3, -25},
        // Clean: a strong station, its keying far above the noise.
        {1, "CQ DE", 1000.0, 20}, {3, "HI", 1000.0, 20},
    };
    for (const auto& c : cases) {
        const double lead = 1.0;
        const double col = ColumnSeconds(c.mode);
        const std::vector<Heard> heard =
            Read(c.mode, {{c.text, c.hz, c.snr, lead}}, lead + (6.0 * std::string(c.text).size() + 2) * col, 5);
        ASSERT_EQ(heard.size(), 1u) << "mode " << c.mode << ", " << c.snr << " dB";
        EXPECT_EQ(heard[0].text, c.text) << "mode " << c.mode << ", " << c.snr << " dB";
        EXPECT_NEAR(heard[0].hz, c.hz, 0.3) << "mode " << c.mode << ", " << c.snr << " dB";
        EXPECT_GE(heard[0].start, lead) << "mode " << c.mode;
        EXPECT_LE(heard[0].start, lead + 2 * col / 14 + col / 28) << "mode " << c.mode;
    }
}

// Several stations at once, in "3 Char/min".
TEST(Skimmer, StationsTogether) {
    const struct {
        const char* name;
        std::vector<SkimStation> stations;
    } cases[] = {
        {"five across the passband",
         {{"CQ", 752.0, -16, 1.0}, {"DE", 903.3, -16, 5.0}, {"HI", 1049.9, -16, 9.0}, {"AB", 1200.2, -16, 3.0},
          {"73", 1401.7, -16, 7.0}}},
        {"two 4 Hz apart", {{"CQ", 1000.0, -16, 1.0}, {"HI", 1004.04, -16, 4.0}}},
        {"strong 50 Hz from weak", {{"CQ", 1000.0, 4, 1.0}, {"HI", 1050.0, -16, 3.0}}},
    };
    for (const auto& c : cases) {
        const std::vector<Heard> heard = Read(1, c.stations, 12.0 + 14 * ColumnSeconds(1), 7);
        EXPECT_EQ(heard.size(), c.stations.size()) << c.name;
        for (const SkimStation& s : c.stations) {
            int found = 0;
            for (const Heard& h : heard)
                if (std::abs(h.hz - s.hz) < 1.0 && h.text == s.text) ++found;
            EXPECT_EQ(found, 1) << c.name << ": " << s.text << " at " << s.hz << " Hz";
        }
    }
}

// Characters to insert, delete or replace to turn a into b.
int EditDistance(const std::string& a, const std::string& b) {
    std::vector<int> d(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) d[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int prev = d[0];
        d[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int cur = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] == b[j - 1] ? 0 : 1)});
            prev = cur;
        }
    }
    return d[b.size()];
}

// One station, "3 Char/min", 5 dB above where it reads reliably: a sender's
// clock off by 1000 ppm either way (the timing loop still lets one character
// in twelve go wrong there, so one is allowed), a tone drifting 2 Hz, a pause of 20 glyph
// columns splitting two messages, and a recording that starts a second before
// the station and ends as its last character does.
TEST(Skimmer, ClockDriftPauseAndRecordingEnds) {
    const double col = ColumnSeconds(1);
    {
        for (double ppm : {1000.0, -1000.0}) {
            const std::vector<Heard> h = Read(1, {{"CQ DE N0CALL", 1100.0, -16, 2.0}}, 2.0 + 75 * col, 3, ppm);
            ASSERT_EQ(h.size(), 1u) << ppm;
            EXPECT_LE(EditDistance(h[0].text, "CQ DE N0CALL"), 1) << ppm;
            // The tone as the receiver's clock measures it.
            EXPECT_NEAR(h[0].hz, 1100.0 * (1 + ppm * 1e-6), 0.3) << ppm;
        }
    }
    {
        const std::vector<Heard> h = Read(1, {{"CQ DE N0CALL", 1000.0, -16, 2.0, 2.0}}, 2.0 + 75 * col, 4);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].text, "CQ DE N0CALL");
        // The tone as measured over the message's later part.
        EXPECT_GT(h[0].hz, 1000.5);
        EXPECT_LT(h[0].hz, 1002.1);
    }
    {
        // A station in "0.75 Char/min" drifting 1 Hz: at 0.74 s a pixel, a
        // tone left a fifth of a hertz behind spoils every stroke added up.
        // Weak, the frequency loop must follow it; strong, a long stroke
        // added up off frequency must not be taken for none ("D" read as "]").
        const double col3 = ColumnSeconds(3);
        for (const double snr : {-23.0, -15.0}) {
            const std::vector<Heard> h = Read(3, {{"TEST DE AB", 1200.0, snr, 2.0, 1.0}}, 2.0 + 58 * col3, 9);
            ASSERT_EQ(h.size(), 1u) << snr;
            EXPECT_EQ(h[0].text, "TEST DE AB") << snr;
        }
    }
    {
        // "CQ CQ" is 28 columns with the space; then 20 idle columns.
        const std::vector<Heard> h = Read(1, {{"CQ CQ", 900.0, -16, 1.0}, {"DE AB", 900.0, -16, 1.0 + 48 * col}},
                                          1.0 + 80 * col, 6);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0].text, "CQ CQ");
        EXPECT_EQ(h[1].text, "DE AB");
        EXPECT_NEAR(h[1].start, 1.0 + 48 * col, col / 7);
    }
    {
        const double sent = 12 * 6 * col - 4 * col / 6;  // "CQ DE N0CALL" up to its last keyed pixel
        const std::vector<Heard> h = Read(1, {{"CQ DE N0CALL", 1300.0, -16, 1.0}}, 1.0 + sent, 8);
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].text, "CQ DE N0CALL");
        EXPECT_NEAR(h[0].start, 1.0, col / 7);
    }
}

// Noise alone across the passband for an hour of "3 Char/min": no message.
TEST(Skimmer, NoiseAloneIsNotRead) {
    EXPECT_TRUE(Read(1, {}, 3600.0 / 4, 9).empty());
}

}  // namespace
