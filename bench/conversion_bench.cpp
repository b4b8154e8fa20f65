// CPU time of the sound-card rate conversion, per second of audio: capture from
// a 48000 Hz (or 44100 Hz) stereo card to 11025 Hz mono (a replayed file takes
// the same converter), playback the other way. One iteration is one second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/linux/RateConverter.h"
#include "platform/linux/StreamConversion.h"

namespace {

std::vector<int16_t> Tone(int rate, int channels, double seconds) {
    std::vector<int16_t> v(size_t(rate * seconds) * channels);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(12000 * std::sin(2 * M_PI * 1000 * double(i / channels) / rate));
    return v;
}

void BM_CaptureConversion(benchmark::State& state) {
    const int rate = int(state.range(0));
    platform::pa::CaptureConversion conv;
    conv.Setup(rate, 2, 25, 11025);
    const auto second = Tone(rate, 2, 1.0);
    long out = 0, odd = 0;
    for (auto _ : state) {
        // In the periods a host delivers, about 10 ms each.
        for (size_t pos = 0; pos < second.size() / 2; pos += size_t(rate / 100))
            conv.Process(second.data() + pos * 2, static_cast<unsigned long>(rate / 100),
                         [&](const int16_t* s, unsigned long n) {
                             out += long(n);
                             odd += s[0] & 1;
                         });
    }
    benchmark::DoNotOptimize(odd);
    // About 11025: the whole second went through the converter.
    state.counters["out_per_audio_s"] = benchmark::Counter(double(out) / double(state.iterations()));
}
BENCHMARK(BM_CaptureConversion)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

void BM_PlaybackConversion(benchmark::State& state) {
    const int rate = int(state.range(0));
    platform::pa::PlaybackConversion conv;
    conv.Setup(rate, 2, -25, 11025);
    const auto program = Tone(11025, 1, 1.0);
    size_t fed = 0;
    auto source = [&](int16_t* s, unsigned long n) {
        for (unsigned long i = 0; i < n; ++i) s[i] = program[fed++ % program.size()];
    };
    std::vector<int16_t> period(size_t(rate / 100) * 2);
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k) conv.Render(period.data(), static_cast<unsigned long>(rate / 100), source);
        benchmark::DoNotOptimize(period.data());
    }
}
BENCHMARK(BM_PlaybackConversion)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond);

}  // namespace
