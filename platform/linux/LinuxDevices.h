#pragma once
// The Linux devices behind the program's sound and keying.
#include <memory>
#include <string>

#include "platform/Audio.h"
#include "platform/Serial.h"

namespace platform {

// PortAudio's default input and output (ALSA, PulseAudio, PipeWire).
std::unique_ptr<CaptureDevice> MakePortAudioCapture();
std::unique_ptr<PlaybackDevice> MakePortAudioPlayback();
// A serial port keyed through termios modem-control ioctls; "COM1".."COM4" are
// looked up in the port map file at each opening.
std::unique_ptr<SerialPort> MakeTermiosSerialPort(const std::string& portMapFile = "ports.conf");

}  // namespace platform
