#include <benchmark/benchmark.h>

#include "rx/RxState.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace {

// The longest glyph at the slowest speed: 8 columns of 16384-sample pixels,
// 917,504 samples, synthesized while the device plays its last 743 ms.
void BM_SendHellChar(benchmark::State& state) {
    tx::ResetTxState();
    rx::ResetRxState();
    rx::Rx().FftSize = 16384;
    rx::Rx().PhaseIncrement = 0.5699034333229065f;  // 1000 Hz
    tx::FillEdgeRamp();
    for (auto _ : state) {
        tx::Tx().TxWrite = 0;
        tx::Tx().TxRead = 0;
        tx::SendHellChar('M');
        benchmark::DoNotOptimize(tx::Tx().TxRing[1000]);
    }
    state.counters["samples"] = static_cast<double>(tx::Tx().TxWrite);
}
BENCHMARK(BM_SendHellChar)->Unit(benchmark::kMillisecond);

}  // namespace
