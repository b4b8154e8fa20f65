#pragma once
// Audio capture into the eight-slot block ring.

namespace platform {
class CaptureDevice;
}

namespace rx {

struct CaptureQueue;

// The device the capture layer drives (not owned); nullptr means none.
void SetCaptureDevice(platform::CaptureDevice* device);
void StartCapture(int rate);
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

}  // namespace rx
