#include "platform/linux/LinuxDevices.h"
// Placeholder until the PortAudio layer lands.
namespace platform {
std::unique_ptr<CaptureDevice> MakePortAudioCapture() { return nullptr; }
std::unique_ptr<PlaybackDevice> MakePortAudioPlayback() { return nullptr; }
}  // namespace platform
