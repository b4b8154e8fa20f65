#include "tx/Playback.h"

#include <cmath>

#include "platform/Audio.h"
#include "platform/Wake.h"
#include "platform/Warning.h"
#include "rx/RxState.h"
#include "tx/TxState.h"

namespace tx {
namespace {

constexpr uint8_t kDone = 1;

void FillTune(int16_t* out) {
    TxState& tx = Tx();
    const double step = rx::Rx().PhaseIncrement;
    double c = tx.TuneCounter;
    for (int j = 0; j < kBlockSamples; ++j) {
        out[j] = static_cast<int16_t>(std::sin(c * step) * 30000.0);
        c = c + 1.0;
    }
    tx.TuneCounter = c;
}

void FillFromRing(int16_t* out) {
    TxState& tx = Tx();
    uint32_t r = tx.TxRead;
    for (int j = 0; j < kBlockSamples; ++j) out[j] = tx.TxRing[(r + j) & kTxRingMask];
    tx.TxRead = r + kBlockSamples;
}

}  // namespace

void SetPlaybackDevice(platform::PlaybackDevice* device) { Tx().playbackDevice = device; }

uint32_t Backlog() { return Tx().TxWrite - Tx().TxRead; }

void TxAppend(const int16_t* samples, uint32_t n) {
    TxState& tx = Tx();
    for (uint32_t j = 0; j < n; ++j) tx.TxRing[(tx.TxWrite + j) & kTxRingMask] = samples[j];
    tx.TxWrite += n;
}

void StartPlayback(int rate) {
    TxState& tx = Tx();
    if (tx.playbackOpen) return;  // already running: never open the device twice
    tx.PlaybackIndex = 0;
    tx.PlaybackDone[0] = 0;
    tx.PlaybackDone[1] = 0;
    if (tx.playbackDevice == nullptr || !tx.playbackDevice->Open(rate, PlaybackProc)) {
        platform::ShowWarning("Orvell Tamblin Program", "Cannot Open Audio Output Device");
        return;
    }
    tx.playbackOpen = true;
    // Both buffers in one block, zero-filled.
    int16_t* block = tx.playbackStorage;
    for (int j = 0; j < 2 * kBlockSamples; ++j) block[j] = 0;
    tx.PlaybackBuffers[0] = block;
    tx.PlaybackBuffers[1] = block + kBlockSamples;
    PrimePlayback();
}

void PrimePlayback() {
    TxState& tx = Tx();
    if (!tx.playbackOpen) return;
    for (int id = 0; id < 2; ++id) {
        tx.playbackDevice->Prepare(id, tx.PlaybackBuffers[id], kBlockSamples);
        for (int j = 0; j < kBlockSamples; ++j) tx.PlaybackBuffers[id][j] = 0;
        tx.playbackDevice->Write(id);
    }
}

void StopPlayback() {
    TxState& tx = Tx();
    if (!tx.playbackOpen) return;
    platform::PlaybackDevice& dev = *tx.playbackDevice;
    dev.Reset();
    dev.Unprepare(0);
    dev.Unprepare(1);
    tx.PlaybackBuffers[0] = tx.PlaybackBuffers[1] = nullptr;
    dev.Close();
    tx.playbackOpen = false;
}

void PlaybackProc(int id) {
    TxState& tx = Tx();
    if (tx.TxActive.load() != 1) return;
    if (id < 0 || id > 1) return;
    tx.PlaybackDone[id].store(kDone);
    platform::WakeUserInterface();  // the refill runs now instead of polling
}

bool PlaybackPumpHasWork() {
    TxState& tx = Tx();
    return tx.PlaybackDone[tx.PlaybackIndex].load() == kDone;
}

void FillPlaybackBuffer(const std::function<void()>& textQueueStep) {
    TxState& tx = Tx();
    if (!tx.playbackOpen) return;
    const int i = tx.PlaybackIndex;
    int16_t* buffer = tx.PlaybackBuffers[i];
    tx.playbackDevice->Prepare(i, buffer, kBlockSamples);
    if (tx.TuneOn == 1) {
        FillTune(buffer);  // the ring waits while tuning
    } else if (Backlog() == 0) {
        for (int j = 0; j < kBlockSamples; ++j) buffer[j] = 0;
    } else {
        FillFromRing(buffer);
    }
    // Cleared before the write, so the completion of this write cannot be lost.
    tx.PlaybackDone[i].store(0);
    tx.playbackDevice->Write(i);
    if (textQueueStep) textQueueStep();
    tx.PlaybackIndex = (i + 1) % 2;
}

bool TakePlaybackFailure() {
    TxState& tx = Tx();
    if (!tx.playbackOpen) return false;
    return tx.playbackDevice->TakeFailure();
}

}  // namespace tx
