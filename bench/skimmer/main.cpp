// The reader fed from the audio, driven directly with the decimated samples
// an analysis step hands it (no waterfall, no print):
//   tamblin_skimmer_bench cer MODE SNR_FROM SNR_TO CHARS SEED [PPM] [DRIFT_HZ]
//   tamblin_skimmer_bench noise MODE HOURS SEED
//   tamblin_skimmer_bench cost MODE STATIONS
// Stations are found by the reader from the transform of each step, computed
// as the analysis does (READER_WATCH=1 tells it the tone instead). SNR is the
// key-down tone's power over the noise power in 2500 Hz at 11025 Hz sampling.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <soxr.h>

#include "rx/Analysis.h"
#include "rx/RxState.h"
#include "rx/Skimmer.h"
#include "rx/SpeedMode.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

constexpr double kRate = 11025.0;
constexpr double kNoiseSigma = 3000.0;

double ToneAmplitude(double snrDb) {
    const double noiseIn2500 = kNoiseSigma * kNoiseSigma * 2500.0 / (kRate / 2.0);
    return std::sqrt(2.0 * noiseIn2500 * std::pow(10.0, snrDb / 10.0));
}

// Glyph audio of `text` by the transmitter's synthesis at 11025 Hz, full
// scale; the tone moves by `driftHz` from the first character to the last.
std::vector<float> Synth(int mode, const std::string& text, double hz, double driftHz) {
    rx::ResetRxState();
    tx::ResetTxState();
    tx::FillEdgeRamp();
    rx::SelectSpeedProfile(mode);
    std::vector<float> out;
    auto& t = tx::Tx();
    for (size_t i = 0; i < text.size(); ++i) {
        const double f = hz + driftHz * static_cast<double>(i) / std::max<double>(1.0, text.size() - 1.0);
        rx::Rx().CursorFrequency = static_cast<float>(f);
        rx::Rx().PhaseIncrement = static_cast<float>(6.2831852 * f / kRate);
        tx::SendHellChar(static_cast<uint8_t>(text[i]));
        for (; t.TxRead != t.TxWrite; ++t.TxRead) out.push_back(t.TxRing[t.TxRead & tx::kTxRingMask]);
    }
    return out;
}

// The reader's settings, READER_K (coherent pixels), READER_COST (a
// character's prior), READER_RARE (a seldom sent sign's, more), READER_EDGE
// (what a message's end character stands out of idle) and READER_KF (the keyed
// part of a message's pixels, for the amplitude) overriding the defaults for
// tuning runs.
rx::ReaderTuning Tuning() {
    rx::ReaderTuning t;
    if (const char* k = std::getenv("READER_K")) t.coherent = std::atoi(k);
    if (const char* c = std::getenv("READER_COST")) t.glyphCost = std::atof(c);
    if (const char* f = std::getenv("READER_KF")) t.keyedFraction = std::atof(f);
    if (const char* r = std::getenv("READER_RARE")) t.rareCost = std::atof(r);
    if (const char* e = std::getenv("READER_EDGE")) t.edgeScore = std::atof(e);
    return t;
}

// The receiver: 16-bit samples in steps of 2S, averaged in pairs for the
// analysis's transform (the finder's), as heard for the reader.
struct Receiver {
    Receiver(int mode, float minConfidence) : mode(mode), n(rx::kSpeedProfiles[mode].FftSize), reader(minConfidence, Tuning()) {
        rx::ResetRxState();
        rx::SelectSpeedProfile(mode);
        rx::BuildHannWindow(n);
        window.assign(static_cast<size_t>(n), 0);
        reader.Reset(mode);
        find = !std::getenv("READER_WATCH");
    }
    // Raw samples, a step's worth (2S) at a time.
    void Feed(const int16_t* raw, double stepEndSeconds) {
        const int s = n / 8;
        std::memmove(window.data(), window.data() + s, sizeof(int32_t) * static_cast<size_t>(n - s));
        heard.assign(raw, raw + 2 * s);
        for (int j = n - s; j < n; ++j, raw += 2) window[static_cast<size_t>(j)] = (static_cast<int32_t>(raw[0]) + raw[1]) / 2;
        const float* fft = nullptr;
        if (find) {
            auto t0 = std::chrono::steady_clock::now();
            float* data = rx::Rx().FftData;
            const float* w = rx::Rx().HannWindow;
            for (int i = 0; i < n; ++i) {
                data[2 * i + 1] = static_cast<float>(static_cast<double>(window[static_cast<size_t>(i)]) * w[i + 1]);
                data[2 * i + 2] = 0.0f;
            }
            rx::Fft(data, n);
            analysisSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            fft = data;
        }
        auto t1 = std::chrono::steady_clock::now();
        reader.Step(heard.data(), 2 * s, fft, static_cast<rx::UtcMs>(stepEndSeconds * 1000.0));
        readerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    }
    int mode, n;
    rx::Skimmer reader;
    std::vector<int32_t> window;
    std::vector<int32_t> heard;  // the step's samples as heard, for the reader
    bool find = true;
    double analysisSeconds = 0, readerSeconds = 0;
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

// The signal as heard by a receiver whose sound card runs `ppm` slower than
// the sender's (its samples fall `1 + ppm` signal samples apart), resampled
// by libsoxr at very high quality. (Straight-line interpolation between
// samples took 0.13 to 0.49 dB off a tone's power from 750 to 1450 Hz.)
std::vector<float> AtClock(const std::vector<float>& sig, double ppm) {
    if (ppm == 0) return sig;
    const double rate = 1.0 + ppm * 1e-6;
    std::vector<float> out(static_cast<size_t>(static_cast<double>(sig.size()) / rate) + 16);
    size_t used = 0, done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_error_t error = soxr_oneshot(kRate, kRate / rate, 1, sig.data(), sig.size(), &used, out.data(),
                                            out.size(), &done, &io, &q, nullptr);
    if (error) {
        std::fprintf(stderr, "soxr: %s\n", error);
        std::exit(1);
    }
    out.resize(done);
    return out;
}

// One transmission read: lead noise, the signal (its clock off by `ppm`), tail
// noise; returns what the reader heard from stations within 10 Hz of the tone.
std::string ReadOnce(int mode, const std::vector<float>& sig, double hz, double amplitude, double leadSeconds,
                     double ppm, std::mt19937& rng, double* readerSec, double* analysisSec, int* extra) {
    Receiver rcv(mode, rx::kDefaultMinConfidence);
    if (!rcv.find) rcv.reader.Watch(hz);
    const int step = rcv.n / 4;  // raw samples a step
    const double tail = 40.0 * 14 * rcv.n / 2 / kRate;  // forty glyph columns
    const size_t total = static_cast<size_t>((leadSeconds + sig.size() / kRate + tail) * kRate) / step * step;
    const size_t lead = static_cast<size_t>(leadSeconds * kRate);
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    std::vector<int16_t> raw(static_cast<size_t>(step));
    const std::vector<float> heardSig = AtClock(sig, ppm);
    for (size_t pos = 0; pos < total; pos += static_cast<size_t>(step)) {
        for (int i = 0; i < step; ++i) {
            double v = noise(rng);
            const size_t t = pos + static_cast<size_t>(i);
            if (t >= lead && t - lead < heardSig.size()) v += heardSig[t - lead] * (amplitude / 30000.0);
            raw[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }
        rcv.Feed(raw.data(), static_cast<double>(pos + static_cast<size_t>(step)) / kRate);
    }
    rcv.reader.Finish();
    std::string heard;
    for (const rx::SkimMessage& m : rcv.reader.TakeFinished()) {
        if (std::getenv("READER_VERBOSE")) {
            // Each character with its confidence.
            std::printf("    %.3f Hz: \"%s\" score %.1f level %.2f |", m.audioHz, m.Text().c_str(), m.score, m.level);
            for (const rx::SkimChar& c : m.chars) std::printf(" %c%.2f", c.ch, c.confidence);
            std::printf("\n");
        }
        if (std::abs(m.audioHz - hz) > 10) {
            ++*extra;
            continue;
        }
        if (!heard.empty()) heard += ' ';
        heard += m.Text();
    }
    *readerSec += rcv.readerSeconds;
    *analysisSec += rcv.analysisSeconds;
    return heard;
}

int Cer(int mode, double from, double to, long chars, unsigned seed, double ppm, double drift) {
    std::printf("mode %d, %ld characters a point, seed %u, clock %+.0f ppm, drift %.2f Hz, %s\n", mode, chars, seed,
                ppm, drift, std::getenv("READER_WATCH") ? "tone given" : "stations found by the reader");
    std::printf("SNR dB | chars sent | errors | CER %% | other messages\n");
    for (double snr = from; snr >= to - 1e-9; snr -= 1.0) {
        std::mt19937 rng(seed * 1000u + static_cast<unsigned>(std::lround(-snr * 10)));
        long sent = 0, errors = 0;
        int extra = 0;
        double rs = 0, as = 0;
        while (sent < chars) {
            const std::string text = RandomCall(rng) + " " + RandomCall(rng) + " " + RandomCall(rng);
            const double hz = std::uniform_real_distribution<double>(750.0, 1450.0)(rng);
            const std::vector<float> sig = Synth(mode, text, hz, drift);
            const double pixelSec = rx::kSpeedProfiles[mode].FftSize / 2 / kRate;
            const double lead = std::uniform_real_distribution<double>(3.0, 3.0 + 14.0)(rng) * pixelSec;
            const std::string heard = ReadOnce(mode, sig, hz + drift / 2, ToneAmplitude(snr), lead, ppm, rng, &rs, &as, &extra);
            sent += static_cast<long>(text.size());
            errors += EditDistance(text, heard);
            if (std::getenv("READER_VERBOSE")) std::printf("  %s -> %s (%.3f Hz)\n", text.c_str(), heard.c_str(), hz);
        }
        std::printf("%6.1f | %10ld | %6ld | %5.1f | %d\n", snr, sent, errors, 100.0 * errors / sent, extra);
        std::fflush(stdout);
    }
    return 0;
}

int Noise(int mode, double hours, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    Receiver rcv(mode, rx::kDefaultMinConfidence);
    const int step = rcv.n / 4;
    const int64_t steps = static_cast<int64_t>(hours * 3600.0 * kRate / step);
    std::vector<int16_t> raw(static_cast<size_t>(step));
    long messages = 0, chars = 0, sure = 0;
    size_t mostStations = 0;
    auto count = [&](const std::vector<rx::SkimMessage>& ms) {
        for (const rx::SkimMessage& m : ms) {
            ++messages;
            for (const rx::SkimChar& c : m.chars)
                if (c.ch != ' ') ++chars, sure += c.confidence >= rx::kDefaultMinConfidence;
            std::printf("  false message at %.3f Hz: \"%s\" score %.1f\n", m.audioHz, m.Text().c_str(), m.score);
        }
    };
    for (int64_t k = 0; k < steps; ++k) {
        for (int16_t& s : raw) s = static_cast<int16_t>(std::clamp(std::lround(noise(rng)), -32768L, 32767L));
        rcv.Feed(raw.data(), static_cast<double>((k + 1) * step) / kRate);
        mostStations = std::max(mostStations, rcv.reader.Stations());
        count(rcv.reader.TakeFinished());
    }
    rcv.reader.Finish();
    count(rcv.reader.TakeFinished());
    std::printf("mode %d, %.1f h of noise across the passband: %ld false messages, %ld false characters "
                "(%.2f per hour, %ld sure), at most %zu stations at once\n",
                mode, hours, messages, chars, chars / hours, sure, mostStations);
    return 0;
}

// Reader time per step with `stations` stations against the transform's.
int Cost(int mode, int stations) {
    std::mt19937 rng(99);
    std::string text;
    for (int i = 0; i < 3; ++i) text += RandomCall(rng) + " ";
    Receiver rcv(mode, rx::kDefaultMinConfidence);
    rcv.find = true;
    std::vector<std::vector<float>> sigs;
    for (int s = 0; s < stations; ++s) {
        const double hz = 720.0 + 760.0 * s / std::max(1, stations - 1);
        sigs.push_back(Synth(mode, text, hz, 0));
        rcv.reader.Watch(hz);
    }
    std::normal_distribution<double> noise(0.0, kNoiseSigma);
    const int step = rcv.n / 4;
    const double amp = ToneAmplitude(-20);
    std::vector<int16_t> raw(static_cast<size_t>(step));
    const size_t total = sigs[0].size() / static_cast<size_t>(step) * static_cast<size_t>(step);
    for (size_t pos = 0; pos < total; pos += static_cast<size_t>(step)) {
        for (int i = 0; i < step; ++i) {
            double v = noise(rng);
            for (const auto& sig : sigs) v += sig[pos + static_cast<size_t>(i)] * (amp / 30000.0);
            raw[static_cast<size_t>(i)] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
        }
        rcv.Feed(raw.data(), static_cast<double>(pos + static_cast<size_t>(step)) / kRate);
    }
    // Every message ends with the audio: its reading again at the end counts.
    const size_t stationsAtEnd = rcv.reader.Stations();
    const auto t0 = std::chrono::steady_clock::now();
    rcv.reader.Finish();
    rcv.readerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double steps = static_cast<double>(total / static_cast<size_t>(step));
    std::printf("mode %d, %d stations (%zu read at the end), %.0f steps: reader %.1f us a step, transform %.1f us a "
                "step, ratio %.2f\n",
                mode, stations, stationsAtEnd, steps, 1e6 * rcv.readerSeconds / steps,
                1e6 * rcv.analysisSeconds / steps, rcv.readerSeconds / rcv.analysisSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s cer|noise|cost MODE ...\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    const int mode = std::atoi(argv[2]);
    auto arg = [&](int i, double d) { return argc > i ? std::atof(argv[i]) : d; };
    if (what == "cer")
        return Cer(mode, arg(3, -20), arg(4, -30), static_cast<long>(arg(5, 1000)), static_cast<unsigned>(arg(6, 101)),
                   arg(7, 0), arg(8, 0));
    if (what == "noise") return Noise(mode, arg(3, 1), static_cast<unsigned>(arg(4, 7)));
    if (what == "cost") return Cost(mode, static_cast<int>(arg(3, 20)));
    return 2;
}
