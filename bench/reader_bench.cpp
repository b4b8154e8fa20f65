// The reader's cost against the spectrum analysis it rides on, in one run.
// Each iteration is one receive tick of audio holding 20 stations (keyed Hell
// glyphs at 700..1500 Hz, 42 Hz apart, each 15 dB under the noise in 2500 Hz):
//   analysis    RunTick: four windowed transforms, the entry powers the reader
//               takes, waterfall rows and print steps, as the window runs it
//   reader      FeedTick: the reader fed those four steps, the stations it
//               found in the warm-up read ("stations": how many it reads)
//   transforms  the four windowed transforms alone, on the same audio
// The counters give each one's processor time a tick and the reader's as a
// multiple of the other two; goal: reader at most twice the analysis.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "bench/ReceiveSetUp.h"
#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/HellFont.h"
#include "rx/RxState.h"
#include "rx/Skimmer.h"
#include "rx/SpeedMode.h"

namespace {

constexpr double kRate = 11025.0;
constexpr int kStations = 20;
constexpr double kNoiseSigma = 2000.0;
constexpr double kSnrDb = -15.0;  // each station's key-down power over the noise in 2500 Hz

// One station sending random callsigns without end: glyph pixels of N/2
// samples, 14 to a column from the bottom row up, a space four empty columns.
class Station {
public:
    Station(double hz, int fftSize, unsigned seed) : rng_(seed), pixel_(fftSize / 2) {
        step_ = {std::cos(2 * M_PI * hz / kRate), std::sin(2 * M_PI * hz / kRate)};
        // Not all in step with one another.
        skip_ = std::uniform_int_distribution<int>(0, 14 * pixel_)(rng_);
    }
    // Adds `count` samples of amplitude `amp` to `out`.
    void Add(double* out, int count, double amp) {
        for (int i = 0; i < count; ++i) {
            if (sampleInPixel_ == 0) NextPixel();
            // A short raised-cosine edge keeps the keying clicks in check.
            double g = on_ ? 1.0 : 0.0;
            const int edge = 100;
            if (on_ && !prevOn_ && sampleInPixel_ < edge) g = 0.5 - 0.5 * std::cos(M_PI * sampleInPixel_ / edge);
            if (on_ && !nextOn_ && pixel_ - sampleInPixel_ <= edge)
                g *= 0.5 - 0.5 * std::cos(M_PI * (pixel_ - sampleInPixel_) / edge);
            if (skip_ > 0) {
                --skip_;
                g = 0;
            }
            out[i] += amp * g * phase_[1];
            const double re = phase_[0] * step_[0] - phase_[1] * step_[1];
            const double im = phase_[0] * step_[1] + phase_[1] * step_[0];
            const double norm = 1.0 / std::sqrt(re * re + im * im);
            phase_ = {re * norm, im * norm};
            if (++sampleInPixel_ == pixel_) sampleInPixel_ = 0;
        }
    }

private:
    void NextPixel() {
        if (pixels_.size() < 2) Refill();
        prevOn_ = on_;
        on_ = pixels_.front();
        pixels_.erase(pixels_.begin());
        nextOn_ = pixels_.front();
    }
    void Refill() {
        static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        static const char digits[] = "0123456789";
        auto pick = [&](const char* set, int n) { return set[std::uniform_int_distribution<int>(0, n - 1)(rng_)]; };
        std::string word;
        for (int i = std::uniform_int_distribution<int>(1, 2)(rng_); i > 0; --i) word += pick(letters, 26);
        word += pick(digits, 10);
        for (int i = std::uniform_int_distribution<int>(1, 3)(rng_); i > 0; --i) word += pick(letters, 26);
        word += ' ';
        for (char ch : word) {
            const rx::HellGlyph* g = rx::HellFont(static_cast<uint8_t>(ch));
            if (!g) {
                pixels_.insert(pixels_.end(), 4 * 14, false);
                continue;
            }
            for (uint32_t c = 0; c < g->width; ++c)
                for (int r = 0; r < 14; ++r) pixels_.push_back((g->columns[c] >> r) & 1u);
        }
    }

    std::mt19937 rng_;
    int pixel_;
    int skip_ = 0;
    int sampleInPixel_ = 0;
    bool prevOn_ = false, on_ = false, nextOn_ = false;
    std::vector<bool> pixels_;
    std::array<double, 2> phase_{1.0, 0.0};
    std::array<double, 2> step_{};
};

// The 20 stations in seeded white noise, 16-bit.
class Band {
public:
    Band(int fftSize, unsigned seed) : rng_(seed), noise_(0.0, kNoiseSigma) {
        const double noiseIn2500 = kNoiseSigma * kNoiseSigma * 2500.0 / (kRate / 2.0);
        amp_ = std::sqrt(2.0 * noiseIn2500 * std::pow(10.0, kSnrDb / 10.0));
        for (int s = 0; s < kStations; ++s) stations_.emplace_back(Hz(s), fftSize, seed * 100u + static_cast<unsigned>(s));
    }
    static double Hz(int s) { return 700.0 + 800.0 * s / (kStations - 1); }
    void Next(int16_t* out, int count) {
        mix_.assign(static_cast<size_t>(count), 0.0);
        for (Station& s : stations_) s.Add(mix_.data(), count, amp_);
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::lround(mix_[static_cast<size_t>(i)] + noise_(rng_)), -32768L, 32767L));
    }

private:
    std::mt19937 rng_;
    std::normal_distribution<double> noise_;
    double amp_ = 0;
    std::vector<Station> stations_;
    std::vector<double> mix_;
};

// This thread's processor time: other work on the machine does not count.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_ReaderTick20(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    bench::SetUpReceiver(mode);
    auto& r = rx::Rx();
    platform::MemoryCanvas waterfall(rx::kColumns, rx::kWaterfallHeight);
    platform::MemoryCanvas print(rx::kPrintWidth, rx::kPrintHeight);
    r.CaptureReady = 1;

    rx::Skimmer reader(rx::kDefaultMinConfidence);
    reader.Reset(mode);  // it finds the stations itself, as in the window

    const int n = r.FftSize;
    const int tickSamples = r.BlocksPerTick * rx::kBlockSamples;
    Band band(n, 4100u + static_cast<unsigned>(mode));
    std::vector<int16_t> audio(static_cast<size_t>(tickSamples));
    // The same steps' transforms alone, as the analysis windows them.
    std::vector<float> data(static_cast<size_t>(2 * n + 2));
    std::vector<int32_t> window(static_cast<size_t>(n), 0);
    double analysisSec = 0, readerSec = 0, transformSec = 0;
    rx::UtcMs end = 0;

    auto tick = [&](bool timed) {
        band.Next(audio.data(), tickSamples);
        for (int b = 0; b < r.BlocksPerTick; ++b)
            std::memcpy(r.CaptureRing[(r.CaptureWrite + static_cast<uint32_t>(b)) % rx::kCaptureSlots],
                        audio.data() + static_cast<size_t>(b) * rx::kBlockSamples, sizeof(int16_t) * rx::kBlockSamples);
        r.CaptureWrite += static_cast<uint32_t>(r.BlocksPerTick);
        if (!rx::TickHasWork(mode)) state.SkipWithError("no work");
        end += static_cast<rx::UtcMs>(std::llround(tickSamples * 1000.0 / kRate));

        const double t0 = ThreadSeconds();
        rx::RunTick(mode, waterfall, print);
        const double t1 = ThreadSeconds();
        rx::FeedTick(reader, mode, end);
        const double t2 = ThreadSeconds();
        const int s = n / 8;
        for (int step = 0; step < 4; ++step) {
            const int16_t* raw = audio.data() + static_cast<size_t>(step) * static_cast<size_t>(n / 4);
            std::memmove(window.data(), window.data() + s, sizeof(int32_t) * static_cast<size_t>(n - s));
            for (int j = n - s; j < n; ++j, raw += 2) window[static_cast<size_t>(j)] = (static_cast<int32_t>(raw[0]) + raw[1]) / 2;
            const float* w = r.HannWindow;
            for (int i = 0; i < n; ++i) {
                data[static_cast<size_t>(2 * i + 1)] = static_cast<float>(static_cast<double>(window[static_cast<size_t>(i)]) * w[i + 1]);
                data[static_cast<size_t>(2 * i + 2)] = 0.0f;
            }
            rx::Fft(data.data(), n);
        }
        benchmark::DoNotOptimize(data.data());
        const double t3 = ThreadSeconds();
        if (timed) {
            analysisSec += t1 - t0;
            readerSec += t2 - t1;
            transformSec += t3 - t2;
            state.SetIterationTime(t3 - t0);
        }
        for (const rx::SkimMessage& m : reader.TakeFinished()) benchmark::DoNotOptimize(m.chars.data());
    };

    // Ten glyph columns first: every station found and locked.
    for (int k = 0; k < 10 * 28 / 4; ++k) tick(false);
    for (auto _ : state) tick(true);

    const double ticks = static_cast<double>(state.iterations());
    state.counters["analysis_us"] = 1e6 * analysisSec / ticks;
    state.counters["reader_us"] = 1e6 * readerSec / ticks;
    state.counters["transforms_us"] = 1e6 * transformSec / ticks;
    state.counters["reader/analysis"] = readerSec / analysisSec;
    state.counters["reader/transforms"] = readerSec / transformSec;
    state.counters["stations"] = static_cast<double>(reader.Stations());
}

BENCHMARK(BM_ReaderTick20)->DenseRange(1, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
