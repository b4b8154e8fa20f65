#include "rx/Capture.h"
#include "rx/RxState.h"
// Placeholder until the capture layer lands.
namespace rx {
void SetCaptureDevice(platform::CaptureDevice* device) { Rx().captureDevice = device; }
void StartCapture(int) {}
void StopCapture() {}
void QueueCaptureBuffers() {}
void PauseCapture() {}
void ResumeCapture() {}
void CaptureProc(int) {}
void EmptyCaptureQueue() {}
bool CapturePumpStep() { return false; }
bool TakeCaptureFailure() { return false; }
}  // namespace rx
