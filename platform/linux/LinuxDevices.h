#pragma once
// The Linux devices behind the program's sound and keying.
#include <memory>

#include "platform/Audio.h"
#include "platform/AudioSettings.h"
#include "platform/Serial.h"

namespace platform {

// Sound input and output through PortAudio (ALSA, PulseAudio, PipeWire): the
// devices `settings` choose, read at every open (not owned; null: the defaults).
std::unique_ptr<CaptureDevice> MakePortAudioCapture(const AudioSettings* settings = nullptr);
std::unique_ptr<PlaybackDevice> MakePortAudioPlayback(const AudioSettings* settings = nullptr);
// A serial port keyed through termios modem-control ioctls.
std::unique_ptr<SerialPort> MakeTermiosSerialPort();

}  // namespace platform
