#include "rx/Capture.h"

#include <algorithm>
#include <cstring>

#include "platform/Audio.h"
#include "platform/Wake.h"
#include "platform/Warning.h"
#include "rx/Recording.h"
#include "rx/RxState.h"

namespace rx {

namespace {

constexpr int kBlockBytes = kBlockSamples * static_cast<int>(sizeof(int16_t));  // 8192

platform::CaptureDevice* OpenDevice() {
    RxState& r = Rx();
    return r.captureOpen ? r.captureDevice : nullptr;
}

}  // namespace

void SetCaptureDevice(platform::CaptureDevice* device) { Rx().captureDevice = device; }

void StartCapture(int rate) {
    if (Rx().captureOpen) return;  // opening again would lose the buffers the device holds
    if (!OpenCapture(rate)) platform::ShowWarning("Orvell Tamblin Program", "Cannot Open Audio Input Device");
}

bool OpenCapture(int rate) {
    RxState& r = Rx();
    if (r.captureOpen) return true;
    platform::CaptureDevice* d = r.captureDevice;
    if (!d || !d->Open(rate, &CaptureProc)) return false;
    // One zero-filled block for the eight buffers.
    std::fill(std::begin(r.captureStorage), std::end(r.captureStorage), int16_t{0});
    r.captureBlock = r.captureStorage;
    for (int i = 0; i < kCaptureBuffers; ++i) r.CaptureBuffers[i] = r.captureBlock + i * kBlockSamples;
    r.captureOpen = true;
    QueueCaptureBuffers();
    d->Start();
    return true;
}

void QueueCaptureBuffers() {
    platform::CaptureDevice* d = OpenDevice();
    if (!d) return;
    RxState& r = Rx();
    for (int i = 0; i < kCaptureBuffers; ++i) {
        d->Prepare(i, r.CaptureBuffers[i], kBlockSamples);
        d->AddBuffer(i);
    }
}

void CaptureProc(int id) {
    RxState& r = Rx();
    r.CaptureReady.store(1, std::memory_order_release);
    CaptureQueue& q = r.captureQueue;
    uint32_t tail = q.pendingTail.load(std::memory_order_relaxed);
    // Eight buffers make at most eight ids outstanding; a full ring could only
    // come from a faulty device, and the id is dropped.
    if (tail - q.pendingHead.load(std::memory_order_acquire) >= CaptureQueue::kPending) return;
    q.pending[tail % CaptureQueue::kPending] = id + 1;
    q.pendingTail.store(tail + 1, std::memory_order_release);
    platform::WakeUserInterface();  // the pump runs now instead of polling
}

const CaptureQueue& CollectCaptureQueue() {
    CaptureQueue& q = Rx().captureQueue;
    uint32_t head = q.pendingHead.load(std::memory_order_relaxed);
    const uint32_t tail = q.pendingTail.load(std::memory_order_acquire);
    for (; head != tail; ++head) {
        // An append to a full queue is dropped rather than written past its end.
        if (q.count >= 0 && q.count < kCaptureQueueEntries) q.entries[q.count++] = q.pending[head % CaptureQueue::kPending];
    }
    q.pendingHead.store(head, std::memory_order_release);
    return q;
}

void EmptyCaptureQueue() {
    CaptureQueue& q = Rx().captureQueue;
    q.pendingHead.store(q.pendingTail.load(std::memory_order_acquire), std::memory_order_release);
    q.count = 0;
    std::fill(std::begin(q.entries), std::end(q.entries), 0);
}

bool CapturePumpStep() {
    RxState& r = Rx();
    CaptureQueue& q = r.captureQueue;
    CollectCaptureQueue();
    // Entries at or past count are stale (entry 32 keeps its value on every
    // shift), so an empty count means nothing to move.
    if (q.entries[0] == 0 || q.count <= 0) return false;
    platform::CaptureDevice* d = OpenDevice();
    if (!d) return false;  // the buffers are gone with the device
    int id = q.entries[0] - 1;
    if (id >= 0 && id < kCaptureBuffers) {
        // The whole buffer, whatever part of it the device recorded.
        std::memcpy(r.CaptureRing[r.CaptureWrite % kCaptureSlots], r.CaptureBuffers[id], kBlockBytes);
        RecordBlock(r.CaptureRing[r.CaptureWrite % kCaptureSlots], kBlockSamples);
        ++r.CaptureWrite;
        d->Prepare(id, r.CaptureBuffers[id], kBlockSamples);
        d->AddBuffer(id);
    }
    std::copy(q.entries + 1, q.entries + kCaptureQueueEntries, q.entries);
    --q.count;
    return true;
}

void StopCapture() {
    platform::CaptureDevice* d = OpenDevice();
    if (!d) return;
    RxState& r = Rx();
    d->Stop();
    d->Reset();  // every held buffer's id reaches the queue
    for (int i = 0; i < kCaptureBuffers; ++i) d->Unprepare(i);
    r.captureBlock = nullptr;
    std::fill(std::begin(r.CaptureBuffers), std::end(r.CaptureBuffers), nullptr);
    d->Close();
    r.captureOpen = false;
}

void PauseCapture() {
    if (platform::CaptureDevice* d = OpenDevice()) d->Stop();
}

void ResumeCapture() {
    if (platform::CaptureDevice* d = OpenDevice()) d->Start();
}

bool TakeCaptureFailure() {
    platform::CaptureDevice* d = Rx().captureDevice;
    return d && d->TakeFailure();
}

bool CaptureFailed(int64_t nowMs) {
    if (!TakeCaptureFailure()) return false;
    RxState& r = Rx();
    const bool first = !r.captureRecovering;
    r.captureRecovering = true;
    r.captureRetryAtMs = nowMs + kCaptureRetryMs;
    r.captureWriteAtRetry = r.CaptureWrite;
    return first;
}

void CaptureRecoveryStep(int64_t nowMs) {
    RxState& r = Rx();
    if (!r.captureRecovering) return;
    if (r.captureOpen && r.CaptureWrite != r.captureWriteAtRetry) {
        r.captureRecovering = false;  // blocks flow again
        return;
    }
    if (nowMs < r.captureRetryAtMs) return;
    r.captureRetryAtMs = nowMs + kCaptureRetryMs;
    // A fresh stream: what the dead one still held is dropped.
    StopCapture();
    EmptyCaptureQueue();
    OpenCapture(r.SampleRate);
    r.captureWriteAtRetry = r.CaptureWrite;
}

bool CaptureRecovering() { return Rx().captureRecovering; }

void SwitchCaptureDevice(platform::CaptureDevice* device) {
    RxState& r = Rx();
    StopCapture();
    EmptyCaptureQueue();
    r.captureRecovering = false;
    SetCaptureDevice(device);
    StartCapture(r.SampleRate);
}

}  // namespace rx
