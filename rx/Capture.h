#pragma once
// Audio capture into the eight-slot block ring.
#include <cstdint>

namespace platform {
class CaptureDevice;
}

namespace rx {

struct CaptureQueue;

// The device the capture layer drives (not owned); nullptr means none.
void SetCaptureDevice(platform::CaptureDevice* device);
// Opens and starts capture; a failure is reported in a warning box.
void StartCapture(int rate);
// The same without the warning; false when the device could not be opened.
bool OpenCapture(int rate);
void StopCapture();
void QueueCaptureBuffers();
void PauseCapture();   // a speed change's pause
void ResumeCapture();  // and its resume
// The device's completion routine: buffer `id` is filled. Audio thread.
void CaptureProc(int id);
// Count and all 33 entries to 0; ids not yet collected are dropped with them.
void EmptyCaptureQueue();
// Moves the ids the completion routine has appended into the queue and returns
// it. User-interface thread.
const CaptureQueue& CollectCaptureQueue();
// The pump: moves the oldest filled buffer into the ring. Returns false when the
// queue was empty (nothing done).
bool CapturePumpStep();
// True once after a running capture stream failed.
bool TakeCaptureFailure();

// Closes capture, drops what the old device still held, and opens `device`
// instead (a file's replay, the sound card again, new settings); ends any
// recovery under way. A failure to open is reported as StartCapture does.
void SwitchCaptureDevice(platform::CaptureDevice* device);

// Recovery of a capture stream that died (sound server restarted, interface
// pulled and plugged back), driven by the receive timer with a monotonic clock.
constexpr int64_t kCaptureRetryMs = 5000;
// True when the stream failed and was running until now: the caller warns once
// for the outage. Capture is then reopened quietly every kCaptureRetryMs.
bool CaptureFailed(int64_t nowMs);
// Reopens capture when a retry is due; the outage ends when blocks flow again.
void CaptureRecoveryStep(int64_t nowMs);
bool CaptureRecovering();

}  // namespace rx
