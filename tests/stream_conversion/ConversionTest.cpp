// Conversion between a sound device's format and the program's 11025 Hz mono,
// checked against tones computed here at each end's rate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/linux/StreamConversion.h"

namespace {

using platform::pa::CaptureConversion;
using platform::pa::PlaybackConversion;

// Least relative squared error of `got` against a sine of `hz` at `rate`
// (amplitude `a`) over samples from..to, over a search of the converter's delay
// in quarter samples.
double ToneError(const std::vector<int16_t>& got, double hz, double rate, double a, size_t from, size_t to) {
    double best = 1e30;
    for (int q = -200; q <= 200; ++q) {
        const double lag = q / 4.0;
        double err = 0, ref = 0;
        for (size_t i = from; i < to && i < got.size(); ++i) {
            const double want = a * std::sin(2 * M_PI * hz * (i + lag) / rate);
            err += (got[i] - want) * (got[i] - want);
            ref += want * want;
        }
        best = std::min(best, err / ref);
    }
    return best;
}

// Captured frames of a card at `rate` with `channels`: a 1000 Hz tone in the
// first channel, something else in the others; the card's clock off by `ppm`,
// so it takes (1 + ppm/10^6) samples per nominal one.
std::vector<int16_t> CardFrames(int rate, int channels, int ppm, double seconds) {
    const double trueRate = rate * (1 + ppm * 1e-6);
    std::vector<int16_t> v(size_t(seconds * rate) * channels);
    for (size_t i = 0; i < v.size() / channels; ++i) {
        v[i * channels] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000 * i / trueRate)));
        for (int c = 1; c < channels; ++c) v[i * channels + c] = int16_t(9000 * std::sin(2 * M_PI * 1777 * i / trueRate));
    }
    return v;
}

TEST(CaptureConversion, FirstChannelAt11025WithTheClockCorrected) {
    struct Case {
        int rate, channels, ppm;
        bool direct;
    } cases[] = {{11025, 1, 0, true}, {48000, 2, 0, false}, {44100, 1, 0, false},
                 {11025, 2, 0, false}, {48000, 1, 800, false}, {11025, 1, -1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.ppm << " ppm");
        CaptureConversion conv;
        ASSERT_TRUE(conv.Setup(c.rate, c.channels, c.ppm, 11025));
        EXPECT_EQ(conv.Direct(), c.direct);
        const auto in = CardFrames(c.rate, c.channels, c.ppm, 3.0);
        std::vector<int16_t> out;
        // Periods of odd sizes, as hosts deliver them.
        size_t pos = 0;
        for (unsigned long period : {333ul, 1024ul, 17ul, 4800ul}) {
            for (int k = 0; k < 4 && pos < in.size() / c.channels; ++k) {
                unsigned long n = std::min<unsigned long>(period, in.size() / c.channels - pos);
                if (conv.Direct())
                    out.insert(out.end(), in.begin() + long(pos), in.begin() + long(pos + n));
                else
                    conv.Process(in.data() + pos * c.channels, n,
                                 [&](const int16_t* s, unsigned long m) { out.insert(out.end(), s, s + m); });
                pos += n;
            }
        }
        while (pos < in.size() / c.channels) {
            unsigned long n = std::min<unsigned long>(2000, in.size() / c.channels - pos);
            conv.Process(in.data() + pos * c.channels, n,
                         [&](const int16_t* s, unsigned long m) { out.insert(out.end(), s, s + m); });
            pos += n;
        }
        // 3 s of the card's samples last 3 / (1 + ppm/10^6) true seconds, less what
        // the filter still holds (under 60 ms); the tone is 1000 Hz at exactly 11025.
        const double expected = 3.0 * 11025 / (1 + c.ppm * 1e-6);
        EXPECT_LE(double(out.size()), expected + 1);
        EXPECT_GT(double(out.size()), expected - 0.06 * 11025);
        EXPECT_LT(ToneError(out, 1000, 11025, 16000, 2000, 30000), 1e-5);
    }
}

// The transmitter's samples through the playback conversion to a 48000 Hz
// stereo card and back through the capture conversion are the same samples.
TEST(PlaybackConversion, RoundTripKeepsTheSynthesizedSamples) {
    // A keyed tone with raised-cosine edges, like a Hell pixel train.
    std::vector<int16_t> sent(4 * 11025, 0);
    for (size_t i = 0; i < sent.size(); ++i) {
        const double t = double(i % 4096) / 4096;
        const double env = t < 0.5 ? std::sin(M_PI * t * 2) : 0.0;
        sent[i] = int16_t(std::lround(30000 * env * std::sin(2 * M_PI * 1000 * i / 11025.0)));
    }
    struct Case {
        int rate, channels, ppm;
    } cases[] = {{48000, 2, 0}, {44100, 1, 300}, {11025, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.ppm << " ppm");
        PlaybackConversion out;
        ASSERT_TRUE(out.Setup(c.rate, c.channels, c.ppm, 11025));
        size_t fed = 0;
        auto source = [&](int16_t* s, unsigned long n) {
            for (unsigned long i = 0; i < n; ++i, ++fed) s[i] = fed < sent.size() ? sent[fed] : 0;
        };
        std::vector<int16_t> card;
        const size_t frames = size_t((sent.size() / 11025.0 + 0.5) * c.rate * (1 + c.ppm * 1e-6));
        std::vector<int16_t> period(size_t(1000) * c.channels);
        for (size_t done = 0; done < frames; done += 1000) {
            if (out.Direct())
                source(period.data(), 1000);
            else
                out.Render(period.data(), 1000, source);
            for (int ch = 1; ch < c.channels; ++ch)
                for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(period[i * c.channels + ch], period[i * c.channels]);
            card.insert(card.end(), period.begin(), period.end());
        }
        CaptureConversion in;
        ASSERT_TRUE(in.Setup(c.rate, c.channels, c.ppm, 11025));
        std::vector<int16_t> back;
        if (in.Direct())
            back = card;
        else
            in.Process(card.data(), card.size() / c.channels,
                       [&](const int16_t* s, unsigned long m) { back.insert(back.end(), s, s + m); });
        // Align by the delay of the two filters, then compare sample by sample.
        double best = 1e30;
        for (int lag = 0; lag < 400; ++lag) {
            double err = 0, ref = 0;
            for (size_t i = 1000; i + 1000 < sent.size(); ++i) {
                const double d = double(back[i + lag]) - sent[i];
                err += d * d;
                ref += double(sent[i]) * sent[i];
            }
            best = std::min(best, err / ref);
        }
        EXPECT_LT(best, 1e-5);
    }
}

}  // namespace
