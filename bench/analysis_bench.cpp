// One receive analysis tick per iteration: B blocks of noise and a 1000 Hz tone
// in the ring, scroll, four windowed transforms with their magnitudes, the
// waterfall rows and the Hell print steps, into in-memory images.
// Goal: at most 0.3 % of the audio the tick consumes, B * 4096 / 11025 s
// (1.11 ms in modes 0 and 1, 2.23 ms in mode 2, 4.46 ms in mode 3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "bench/ReceiveSetUp.h"
#include "platform/Canvas.h"
#include "rx/Analysis.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"

namespace {

void BM_AnalysisTick(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    bench::SetUpReceiver(mode);
    auto& r = rx::Rx();

    // Noise around a keyed-on 1000 Hz tone, well inside the overload limit.
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 2000.0);
    int64_t t = 0;
    for (auto& slot : r.CaptureRing)
        for (auto& s : slot) {
            const double tone = 3000.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(t++) / 11025.0);
            s = static_cast<int16_t>(tone + noise(rng));
        }

    platform::MemoryCanvas waterfall(rx::kColumns, rx::kWaterfallHeight);
    platform::MemoryCanvas print(rx::kPrintWidth, rx::kPrintHeight);
    r.CaptureReady = 1;
    for (auto _ : state) {
        r.CaptureWrite += static_cast<uint32_t>(r.BlocksPerTick);  // the slots are refilled with the same audio
        if (!rx::TickHasWork(mode)) state.SkipWithError("no work");
        rx::RunTick(mode, waterfall, print);
        benchmark::DoNotOptimize(r.MagnitudeRow);
    }
    const double audioSeconds = r.BlocksPerTick * 4096.0 / 11025.0;
    state.counters["goal_ms"] = audioSeconds * 0.003 * 1e3;
}

BENCHMARK(BM_AnalysisTick)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
