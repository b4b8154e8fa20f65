#pragma once
// The receiver's module-level state: one instance for the program, replaced by
// ResetRxState() in tests.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Types.h"

namespace platform {
class CaptureDevice;
}

namespace rx {

constexpr int kBlockSamples = 4096;
constexpr int kCaptureSlots = 8;
constexpr int kCaptureBuffers = 8;
constexpr int kCaptureQueueEntries = 33;
constexpr int kColumns = 600;
constexpr int kMaxFftSize = 16384;

struct SpeedProfile {
    int FftSize;
    int BlocksPerTick;
    int HellImageHeight;
};

// Indexed by the speed group's item index.
inline constexpr SpeedProfile kSpeedProfiles[4] = {
    {4096, 1, 56}, {4096, 1, 433}, {8192, 2, 433}, {16384, 4, 433}};

// Ids of filled capture buffers, appended on the audio thread and removed on the
// user-interface thread. Entries hold id + 1 (1..8); 0 is empty.
struct CaptureQueue {
    std::mutex lock;
    int32_t entries[kCaptureQueueEntries] = {};
    int32_t count = 0;
};

struct RxState {
    // Speed mode and receive controls.
    int FftSize = 4096;
    int BlocksPerTick = 1;
    int HellImageHeight = 433;
    float Gain = 0.0f;
    float Threshold = 0.0f;
    int32_t SampleRate = 0;
    bool FirstSetUp = false;
    bool CaptureRunning = false;

    // Capture and block ring.
    platform::CaptureDevice* captureDevice = nullptr;  // not owned
    bool captureOpen = false;
    int16_t* CaptureBuffers[kCaptureBuffers] = {};  // into captureBlock while open
    int16_t* captureBlock = nullptr;
    int16_t CaptureRing[kCaptureSlots][kBlockSamples] = {};
    uint32_t CaptureWrite = 0;
    uint32_t CaptureRead = 0;
    std::atomic<uint8_t> CaptureReady{0};
    CaptureQueue captureQueue;

    // Spectrum analysis.
    int32_t AnalysisWindow[kMaxFftSize] = {};
    float HannWindow[kMaxFftSize + 1] = {};     // 1-based
    float FftData[2 * kMaxFftSize + 1] = {};    // 1-based, re/im interleaved
    float MagnitudeRow[kColumns] = {};

    // Waterfall and Hell print display.
    platform::Colour GreyPalette[256] = {};
    int32_t HellRow = 27;
    platform::Rect WaterfallSrcRect, WaterfallDstRect, HellSrcRect, HellDstRect;

    // Tuning cursor.
    float CursorFrequency = 0.0f;
    int32_t CursorColumn = 0;
    float PhaseIncrement = 0.0f;
};

RxState& Rx();
// Tests: start again from a fresh state (no device may be running).
void ResetRxState();

}  // namespace rx
