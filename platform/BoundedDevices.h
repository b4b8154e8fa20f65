#pragma once
// Sound devices whose opening, stopping and closing cannot hold the window. A sound
// server that is stopped or stuck (a PulseAudio plugin hanging in its close)
// would otherwise keep the user-interface thread in the device's close for as
// long as it hangs.
#include <chrono>
#include <memory>

#include "platform/Audio.h"

namespace platform {

inline constexpr std::chrono::milliseconds kDeviceCloseLimit{1000};

// Wraps `inner`: its Open, Stop, Reset and Close run on a helper thread, and the
// caller waits for them at most `limit`. A device still busy after that is left
// to finish on its own; until it has, Open fails (the usual "Cannot Open"
// warning) and every other call does nothing. An Open that overruns counts as
// failed; a device it opens late is closed again at once. The buffers the caller hands over must stay
// valid for as long as the program runs, since a late device may still touch them.
std::unique_ptr<CaptureDevice> MakeBoundedCapture(std::unique_ptr<CaptureDevice> inner,
                                                  std::chrono::milliseconds limit = kDeviceCloseLimit);
std::unique_ptr<PlaybackDevice> MakeBoundedPlayback(std::unique_ptr<PlaybackDevice> inner,
                                                    std::chrono::milliseconds limit = kDeviceCloseLimit);

}  // namespace platform
