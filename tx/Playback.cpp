#include "tx/Playback.h"
#include "tx/TxState.h"
// Placeholder until playback lands.
namespace tx {
void SetPlaybackDevice(platform::PlaybackDevice* device) { Tx().playbackDevice = device; }
uint32_t Backlog() { return Tx().TxWrite - Tx().TxRead; }
void TxAppend(const int16_t*, uint32_t) {}
void StartPlayback(int) {}
void PrimePlayback() {}
void StopPlayback() {}
void PlaybackProc(int) {}
bool PlaybackPumpHasWork() { return false; }
void FillPlaybackBuffer(const std::function<void()>&) {}
bool TakePlaybackFailure() { return false; }
}  // namespace tx
