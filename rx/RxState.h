#pragma once
// The receiver's module-level state: one instance for the program, replaced by
// ResetRxState() in tests.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/SoundFile.h"
#include "platform/Types.h"
#include "rx/Geometry.h"

namespace platform {
class CaptureDevice;
}

namespace rx {

constexpr int kCaptureSlots = 8;
constexpr int kCaptureBuffers = 8;
constexpr int kCaptureQueueEntries = 33;

// Ids of filled capture buffers. The completion routine, on the audio thread,
// only appends to a lock-free single-producer ring (`pending`), so it never
// waits for the user-interface thread; that thread moves the ids into the
// 33-entry queue, whose entries hold id + 1 (1..8; 0 is empty), before it
// looks at them (CollectCaptureQueue).
struct CaptureQueue {
    static constexpr uint32_t kPending = 64;  // a power of two, far above eight buffers
    int32_t entries[kCaptureQueueEntries] = {};
    int32_t count = 0;
    int32_t pending[kPending] = {};
    std::atomic<uint32_t> pendingHead{0};  // advanced by the user-interface thread
    std::atomic<uint32_t> pendingTail{0};  // advanced by the completion routine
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
    int16_t* captureBlock = nullptr;  // captureStorage while open
    // Never freed: a device whose close overran its time limit may still write.
    int16_t captureStorage[kCaptureBuffers * kBlockSamples] = {};
    int16_t CaptureRing[kCaptureSlots][kBlockSamples] = {};
    uint32_t CaptureWrite = 0;
    uint32_t CaptureRead = 0;
    std::atomic<uint8_t> CaptureReady{0};
    CaptureQueue captureQueue;
    // A stream that died is reopened every few seconds until blocks flow again.
    bool captureRecovering = false;
    int64_t captureRetryAtMs = 0;
    uint32_t captureWriteAtRetry = 0;
    // The recording of every block that enters the ring; the reason of a failed write.
    std::unique_ptr<platform::SoundFileWriter> recording;
    std::string recordingFailure;

    // Spectrum analysis.
    int32_t AnalysisWindow[kMaxFftSize] = {};
    float HannWindow[kMaxFftSize + 1] = {};     // 1-based
    float FftData[2 * kMaxFftSize + 1] = {};    // 1-based, re/im interleaved
    float MagnitudeRow[kColumns] = {};
    // The seven channel peaks each step of the last tick printed from, before
    // gain and threshold, for the print reader (an overloaded step repeats the
    // last good row, as the print does). TickStep is the step being run.
    float TickPeaks[4][7] = {};
    int TickStep = 0;
    // For the reader, each step of the last tick: its new samples at the
    // sound rate (before the pairs are averaged), and its transform's power
    // over the waterfall's entries (700..1507 Hz).
    int32_t TickSamples[4][kMaxFftSize / 4] = {};
    float TickPower[4][4 * kColumns] = {};

    // Waterfall and Hell print display.
    platform::Colour GreyPalette[256] = {};
    int32_t HellRow = kPrintRows - 1;
    platform::Rect WaterfallSrcRect, WaterfallDstRect, HellSrcRect, HellDstRect;

    // Tuning cursor.
    float CursorFrequency = 0.0f;
    int32_t CursorColumn = 0;
    // First column of the middle print channel: the waterfall pixel whose readout
    // frequency is nearest the cursor, so a click on a trace centres it in band 3.
    int32_t PrintColumn = 0;
    float PhaseIncrement = 0.0f;
};

RxState& Rx();
// Tests: start again from a fresh state (no device may be running).
void ResetRxState();

}  // namespace rx
