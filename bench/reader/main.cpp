// The print reader against noise: character error rate against SNR, and false
// characters and messages on noise alone. Real audio through the real analysis.
//   tamblin_reader_bench cer MODE [WORDS_PER_SNR] [SEED]
//   tamblin_reader_bench noise MODE HOURS [SEED]
//   tamblin_reader_bench stats MODE
// SNR is in 2500 Hz: key-down tone power over the noise power in 2500 Hz at
// 11025 Hz sampling.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

// [reader] min_confidence: the default, or READER_MIN_CONFIDENCE.
float MinConfidence() {
    const char* v = std::getenv("READER_MIN_CONFIDENCE");
    return v ? static_cast<float>(std::atof(v)) : rx::kDefaultMinConfidence;
}

constexpr double kRate = 11025.0;
constexpr double kNoiseSigma = 3000.0;  // white noise, per sample

// Noise sigma for a tone of amplitude a at `snrDb` in 2500 Hz is fixed; the tone
// amplitude follows from it.
double ToneAmplitude(double snrDb) {
    const double noiseIn2500 = kNoiseSigma * kNoiseSigma * 2500.0 / (kRate / 2.0);
    return std::sqrt(2.0 * noiseIn2500 * std::pow(10.0, snrDb / 10.0));
}

// Glyph audio of `text` at `hz` in speed mode `mode`, full scale (30000).
std::vector<float> Synth(int mode, const std::string& text, float hz) {
    rx::ResetRxState();
    tx::ResetTxState();
    tx::FillEdgeRamp();
    rx::SelectSpeedProfile(mode);
    rx::Rx().CursorFrequency = hz;
    rx::SetTxFrequency(hz);
    std::vector<float> out;
    auto& t = tx::Tx();
    for (char ch : text) {
        tx::SendHellChar(static_cast<uint8_t>(ch));
        for (; t.TxRead != t.TxWrite; ++t.TxRead) out.push_back(t.TxRing[t.TxRead & tx::kTxRingMask]);
    }
    return out;
}

struct Receiver {
    explicit Receiver(int mode, int clickX, float minConfidence) : mode(mode), reader(minConfidence) {
        rx::ResetRxState();
        rx::SelectSpeedProfile(mode);
        rx::BuildHannWindow(rx::Rx().FftSize);
        rx::Rx().Gain = 1.0f;
        rx::FillGreyPalette();
        rx::ComputeScrollRects(600, 81, 521, 433);
        rx::CursorClick(clickX);
        reader.Reset(mode);
    }
    void Feed(const int16_t* block) {
        auto& r = rx::Rx();
        std::copy_n(block, rx::kBlockSamples, r.CaptureRing[r.CaptureWrite % rx::kCaptureSlots]);
        r.CaptureWrite++;
        r.CaptureReady = 1;
        samples += rx::kBlockSamples;
        while (rx::TickHasWork(mode)) {
            rx::RunTick(mode, waterfall, print);
            rx::FeedTick(reader, mode, static_cast<rx::UtcMs>(samples * 1000.0 / kRate));
            if (onTick) onTick();
        }
    }
    int mode;
    rx::Reader reader;
    platform::MemoryCanvas waterfall{600, 81};
    platform::MemoryCanvas print{521, 433};
    int64_t samples = 0;
    void (*onTick)() = nullptr;
};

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

std::string RandomCall(std::mt19937& rng) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char digits[] = "0123456789";
    auto pick = [&](const char* set, int n) { return set[std::uniform_int_distribution<int>(0, n - 1)(rng)]; };
    std::string s;
    const int prefix = std::uniform_int_distribution<int>(1, 2)(rng);
    for (int i = 0; i < prefix; ++i) s += pick(letters, 26);
    s += pick(digits, 10);
    const int suffix = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int i = 0; i < suffix; ++i) s += pick(letters, 26);
    return s;
}

// Audio: `lead` seconds of noise, the signal, a tail of noise; returns int16 blocks.
std::vector<int16_t> Mix(const std::vector<float>& signal, double amplitude, double leadSeconds, double tailSeconds,
                         std::mt19937& rng) {
    const size_t lead = static_cast<size_t>(leadSeconds * kRate);
    size_t total = lead + signal.size() + static_cast<size_t>(tailSeconds * kRate);
    total = (total + rx::kBlockSamples - 1) / rx::kBlockSamples * rx::kBlockSamples;
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    std::vector<int16_t> out(total);
    for (size_t i = 0; i < total; ++i) {
        double v = noise(rng);
        if (i >= lead && i - lead < signal.size()) v += signal[i - lead] * (amplitude / 30000.0);
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

int Cer(int mode, int wordsPerSnr, unsigned seed) {
    std::printf("mode %d: words per SNR %d, seed %u\n", mode, wordsPerSnr, seed);
    std::printf("SNR dB | chars sent | errors | CER %% | false msgs\n");
    const int from = std::getenv("READER_SNR") ? std::atoi(std::getenv("READER_SNR")) : -10;
    const int to = std::getenv("READER_SNR_TO") ? std::atoi(std::getenv("READER_SNR_TO")) : -32;
    for (int snr = from; snr >= to; snr -= 2) {
        std::mt19937 rng(seed + static_cast<unsigned>(-snr));
        long sent = 0, errors = 0, extra = 0;
        // Several words per transmission keep the audio short.
        for (int w = 0; w < wordsPerSnr; w += 3) {
            std::string text = RandomCall(rng) + " " + RandomCall(rng) + " " + RandomCall(rng);
            const int clickX = std::uniform_int_distribution<int>(150, 450)(rng);
            // The sender clicked within a pixel of the receiver (every tone
            // offset inside the middle band and its neighbours' edges).
            const float hz = rx::FrequencyAtX(clickX) + std::uniform_real_distribution<float>(-1.35f, 1.35f)(rng);
            const std::vector<float> sig = Synth(mode, text, hz);
            // A random phase of the glyph columns against the print columns.
            const double stepSeconds = rx::kSpeedProfiles[mode].FftSize / 4.0 / kRate;
            const double lead = std::uniform_real_distribution<double>(8.0, 8.0 + 28.0)(rng) * stepSeconds;
            const std::vector<int16_t> audio = Mix(sig, ToneAmplitude(snr), lead + 60 * 28 * stepSeconds, 50 * 28 * stepSeconds, rng);
            Receiver rcv(mode, clickX, MinConfidence());
            for (size_t pos = 0; pos < audio.size(); pos += rx::kBlockSamples) rcv.Feed(&audio[pos]);
            // Flush: silence-free noise until the message ends is already in the tail.
            std::string heard;
            int messages = 0;
            for (const rx::HeardMessage& m : rcv.reader.TakeFinished()) {
                if (std::getenv("READER_VERBOSE")) {
                    std::printf("    band %d:", m.Band());
                    for (const rx::ReadChar& c : m.chars) std::printf(" %c%.2f", c.ch, c.confidence);
                    std::printf("\n");
                }
                if (m.channel != 3 && m.channel != 2 && m.channel != 4) {
                    ++extra;
                    continue;
                }
                ++messages;
                for (const rx::ReadChar& c : m.chars) heard += c.ch;
            }
            for (const rx::HeardMessage& m : rcv.reader.Pending())
                for (const rx::ReadChar& c : m.chars) heard += c.ch;
            if (messages > 1) extra += messages - 1;
            sent += static_cast<long>(text.size());
            errors += EditDistance(text, heard);
            if (std::getenv("READER_VERBOSE"))
                std::printf("  %s -> %s   (phase %.1f steps, %.2f Hz from the band)\n", text.c_str(), heard.c_str(),
                            std::fmod(lead / stepSeconds, 28.0), hz - rx::ChannelAudioHz(mode, rx::Rx().PrintColumn, 3));
        }
        std::printf("%6d | %10ld | %6ld | %5.1f | %ld\n", snr, sent, errors, 100.0 * errors / sent, extra);
        std::fflush(stdout);
    }
    return 0;
}

rx::Reader* gReader = nullptr;
long gFalseChars = 0, gFalseMessages = 0;
// Sure characters of each band's message still arriving, counted once.
rx::UtcMs gCountedStart[7] = {};
size_t gCounted[7] = {};
void CountFalse() {
    for (const rx::HeardMessage& m : gReader->Pending()) {
        const int a = m.channel;
        if (m.StartTime() != gCountedStart[a]) gCountedStart[a] = m.StartTime(), gCounted[a] = 0;
        for (size_t i = gCounted[a]; i < m.chars.size(); ++i)
            if (m.chars[i].ch != ' ' && m.chars[i].confidence >= gReader->MinConfidence()) ++gFalseChars;
        gCounted[a] = m.chars.size();
    }
    for (const rx::HeardMessage& m : gReader->TakeFinished()) {
        ++gFalseMessages;
        std::string t;
        for (const rx::ReadChar& c : m.chars) t += c.ch;
        std::printf("  false message band %d: \"%s\" confidence %.2f\n", m.Band(), t.c_str(), m.MeanConfidence());
    }
}

int Noise(int mode, double hours, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    Receiver rcv(mode, 223, MinConfidence());
    gReader = &rcv.reader;
    rcv.onTick = CountFalse;
    const int64_t blocks = static_cast<int64_t>(hours * 3600.0 * kRate / rx::kBlockSamples);
    std::vector<int16_t> block(rx::kBlockSamples);
    for (int64_t b = 0; b < blocks; ++b) {
        for (int16_t& s : block) s = static_cast<int16_t>(std::clamp(std::lround(noise(rng)), -32768L, 32767L));
        rcv.Feed(block.data());
    }
    const double bandHours = hours * 7;
    std::printf("mode %d, %.1f h of noise, 7 bands (%.1f band-hours), min_confidence %.2f: "
                "%ld false messages, %ld false sure characters (%.3f per band-hour)\n",
                mode, hours, bandHours, MinConfidence(), gFalseMessages, gFalseChars,
                gFalseChars / bandHours);
    return 0;
}

// Distribution of the band peaks on noise alone, relative to its 20 % point.
int Stats(int mode) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    Receiver rcv(mode, 223, 0.5f);
    static std::vector<float> values;
    rcv.onTick = [] {
        for (int s = 0; s < 4; ++s) values.push_back(rx::Rx().TickPeaks[s][3]);
    };
    std::vector<int16_t> block(rx::kBlockSamples);
    for (int b = 0; b < 4000; ++b) {
        for (int16_t& s : block) s = static_cast<int16_t>(std::lround(noise(rng)));
        rcv.Feed(block.data());
    }
    values.erase(values.begin(), values.begin() + 16);
    std::vector<float> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double q20 = sorted[sorted.size() / 5];
    double mean = 0, sq = 0;
    for (float v : values) mean += v;
    mean /= values.size();
    for (float v : values) sq += (v - mean) * (v - mean);
    const double sd = std::sqrt(sq / values.size());
    {
        // The level turned back into a tone amplitude: power less the noise power.
        double m2 = 0;
        for (float v : values) m2 += double(v) * v;
        m2 /= values.size();
        double vm = 0, vs = 0;
        for (float v : values) vm += std::sqrt(std::max(0.0, double(v) * v - m2));
        vm /= values.size();
        for (float v : values) {
            const double x = std::sqrt(std::max(0.0, double(v) * v - m2)) - vm;
            vs += x * x;
        }
        vs = std::sqrt(vs / values.size());
        std::printf("  sqrt(power - noise power): mean/q20 %.4f sd/q20 %.4f, noise power/q20^2 %.4f\n", vm / q20, vs / q20,
                    m2 / (q20 * q20));
    }
    // Correlation of successive steps.
    std::printf("mode %d: q20 %.4g, mean/q20 %.4f, sd/q20 %.4f, median/q20 %.4f\n", mode, q20, mean / q20, sd / q20,
                sorted[sorted.size() / 2] / q20);
    for (int lag = 1; lag <= 8; ++lag) {
        double c = 0;
        for (size_t i = lag; i < values.size(); ++i) c += (values[i] - mean) * (values[i - lag] - mean);
        std::printf("  lag %d correlation %.3f\n", lag, c / (values.size() - lag) / (sd * sd));
    }
    // A full-scale tone's band peak, for the amplitude scale.
    std::printf("  tone of amplitude 1 gives a peak of about %.5g\n", 0.25 * 4096.0 / 2.0 / 32768.0 *
                rx::kSpeedProfiles[mode].FftSize / 4096.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s cer|noise|stats MODE [N] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const int mode = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u;
    if (what == "cer") return Cer(mode, argc > 3 ? std::atoi(argv[3]) : 30, seed);
    if (what == "noise") return Noise(mode, argc > 3 ? std::atof(argv[3]) : 1.0, seed);
    return Stats(mode);
}
