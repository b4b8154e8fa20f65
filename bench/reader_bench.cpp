// The print reader's cost: one analysis step's seven band levels per iteration,
// noise with a station in band 3 sending glyph-like keying, so the reader does
// its whole work (noise estimate, column matching for a phase, reading back,
// messages). The reader runs every step in modes 1 to 3; headless --fast replay
// of mode 1 at 500 times real time leaves it well under 186 us a step
// (11025 / 1024 steps a second of audio), so the goal is a few microseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "rx/Reader.h"

namespace {

void BM_ReaderStep(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    rx::Reader reader(rx::kDefaultMinConfidence);
    reader.Reset(mode);
    // An hour of levels, made once: Rayleigh-like noise, and in band 3 a keyed
    // level following a pattern of glyph columns.
    std::mt19937 rng(1);
    std::normal_distribution<float> n(0.0f, 1.0f);
    const size_t steps = 28 * 64;
    std::vector<float> levels(steps * rx::kReaderBands);
    for (size_t s = 0; s < steps; ++s)
        for (int a = 0; a < rx::kReaderBands; ++a) {
            float noise = std::hypot(n(rng), n(rng)) * 2.0f;
            const bool key = a == 3 && ((s / 28) % 7) != 6 && ((s / 4) % 3) != 0;
            levels[s * rx::kReaderBands + static_cast<size_t>(a)] = noise + (key ? 12.0f : 0.0f);
        }
    size_t s = 0;
    rx::UtcMs t = 0;
    for (auto _ : state) {
        reader.Step(&levels[(s % steps) * rx::kReaderBands], t);
        ++s;
        t += 93;
        if (s % 1024 == 0) benchmark::DoNotOptimize(reader.TakeFinished());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReaderStep)->Arg(1)->Arg(3)->MinTime(2.0);

}  // namespace
