#pragma once
// Audio playback fed from the transmit ring.
#include <cstdint>
#include <functional>

namespace platform {
class PlaybackDevice;
}

namespace tx {

void SetPlaybackDevice(platform::PlaybackDevice* device);  // not owned; nullptr: none
// Samples waiting in the ring (TxWrite - TxRead, modulo 2^32).
uint32_t Backlog();
// Appends n samples at TxWrite (n a whole number of 4096-sample blocks).
void TxAppend(const int16_t* samples, uint32_t n);
void StartPlayback(int rate);
void PrimePlayback();
void StopPlayback();
// The device's completion routine: buffer `id` has been played. Audio thread.
void PlaybackProc(int id);
// Whether the pump has a played buffer to refill.
bool PlaybackPumpHasWork();
// The refill of buffer PlaybackIndex; runs textQueueStep after the submit.
void FillPlaybackBuffer(const std::function<void()>& textQueueStep);
// True once after a running playback stream failed.
bool TakePlaybackFailure();

}  // namespace tx
