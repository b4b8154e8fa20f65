#pragma once
// The transmitter's module-level state: one instance for the program, replaced by
// ResetTxState() in tests.
#include <atomic>
#include <cstdint>

namespace platform {
class PlaybackDevice;
}

namespace tx {

constexpr int kBlockSamples = 4096;
// Room for the text queue's largest backlog (942,080) plus the longest
// identification (kCwIdSamples), so an identification never overwrites
// samples that have not been played.
constexpr uint32_t kTxRingSize = 1u << 21;
constexpr uint32_t kTxRingMask = kTxRingSize - 1;
// "DE " and 14 of the longest Morse characters (",": 16,929 samples) is
// 253,197 samples, 62 blocks.
constexpr int kCwIdSamples = 62 * kBlockSamples;
constexpr int kEdgeRampSize = 100;
constexpr uint32_t kRefillThreshold = 24576;

struct TxState {
    // Transmit ring.
    int16_t TxRing[kTxRingSize] = {};
    uint32_t TxWrite = 0;
    uint32_t TxRead = 0;

    // Playback.
    platform::PlaybackDevice* playbackDevice = nullptr;  // not owned
    bool playbackOpen = false;
    int16_t* PlaybackBuffers[2] = {};  // into playbackStorage while playback is open
    // Never freed: a device whose close overran its time limit may still read.
    int16_t playbackStorage[2 * kBlockSamples] = {};
    int PlaybackIndex = 0;
    std::atomic<uint8_t> PlaybackDone[2] = {0, 0};
    std::atomic<uint8_t> TxActive{0};
    uint8_t TuneOn = 0;
    // Counts tune samples. Held as a double: a 32-bit float stops counting at 2^24
    // (25 minutes), after which the tone would freeze. Exact below that either way.
    double TuneCounter = 0.0;

    // Glyph synthesis.
    float EdgeRamp[kEdgeRampSize] = {};

    // CW identification.
    int16_t CwIdBuffer[kCwIdSamples] = {};
    uint32_t CwBlocks = 0;

    // Text queue and beacon.
    uint8_t BeaconOn = 0;
};

TxState& Tx();
// A speed set-up returns the transmitter to its idle flags: not active, no tune,
// first playback buffer next, no buffer reported played.
void ResetTransmitFlags();
// Tests: start again from a fresh state (no device may be running).
void ResetTxState();

}  // namespace tx
