#pragma once
// The Linux devices behind the program's sound and keying.
#include <memory>
#include <string>

#include "platform/Audio.h"
#include "platform/AudioSettings.h"
#include "platform/Hid.h"
#include "platform/RigControl.h"
#include "platform/Serial.h"
#include "platform/SoundFile.h"

namespace platform {

// Sound input and output through PortAudio (ALSA, PulseAudio, PipeWire): the
// devices `settings` choose, read at every open (not owned; null: the defaults).
std::unique_ptr<CaptureDevice> MakePortAudioCapture(const AudioSettings* settings = nullptr);
std::unique_ptr<PlaybackDevice> MakePortAudioPlayback(const AudioSettings* settings = nullptr);
// Replays `reader` into the receiver's buffers as a sound card would deliver
// it: in real time, or `pace` times as fast.
std::unique_ptr<ReplayDevice> MakeFileReplay(std::unique_ptr<SoundFileReader> reader, double pace = 1.0);
// A serial port keyed through termios modem-control ioctls; "COM1".."COM4" are
// looked up in the port map file at each opening.
std::unique_ptr<SerialPort> MakeTermiosSerialPort(const std::string& portMapFile = "ports.conf");
// PTT through rigctld's TCP protocol; the exchanges run on a thread of their own.
// `keys` false: a connection for questions only (no PTT, no keying guard).
std::unique_ptr<RigPtt> MakeRigctldClient(bool keys = true);
// Reads the dial of a rigctld (see RigDial) every `periodMs`.
std::unique_ptr<RigDial> MakeRigctldDial(int periodMs = 5000);
// A hidraw node for CM108-style GPIO keying; `sysRoot` is where sysfs is
// mounted (a fake tree in tests).
std::unique_ptr<HidDevice> MakeHidrawDevice(const std::string& sysRoot = "/sys");
// The hidraw node ("/dev/hidrawN") of the USB device that also holds the sound
// interface `soundCard` (see HidDevice::Open); empty with the reason in `error`.
std::string FindCm108Node(const std::string& sysRoot, const std::string& soundCard, std::string& error);

}  // namespace platform
