#pragma once
// The sound devices an operator can choose from, and what a choice opens: the
// sound server's sources and sinks (through libpulse; PipeWire serves the same
// protocol) and the ALSA devices PortAudio lists, for machines without a server.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AudioDeviceEntry {
    std::string value;        // as kept in tamblin.conf: "default", "pulse:...", "alsa:..."
    std::string description;  // as the operator knows it: "USB Audio CODEC Analog Stereo"
    std::string card;         // the ALSA card behind it ("1"), empty when the server does not say
};

// "Default" first, then the sound server's devices, then ALSA's.
std::vector<AudioDeviceEntry> ListAudioDevices(bool input);
// The sound server's sources (input) or sinks; nothing when no server answers.
std::optional<std::vector<AudioDeviceEntry>> ListPulseDevices(bool input);
// The ALSA devices PortAudio lists that can capture (input) or play.
std::vector<AudioDeviceEntry> ListAlsaDevices(bool input);

// What a setting opens. `alsaName` empty means PortAudio's default device.
struct ResolvedDevice {
    bool found = true;     // false: the setting names a device that is not there
    std::string alsaName;  // the ALSA device string to open
};
ResolvedDevice ResolveAudioDevice(const std::string& value, bool input);

// Turns a setting into the device to open. A saved device that is missing is
// named in one warning (once for each name) and the default opened instead;
// `strict` opens nothing instead (a stream that died reopens its own device only).
class DeviceChooser {
public:
    bool Choose(const std::string& value, bool input, bool strict, std::string& alsaName);

private:
    std::vector<std::string> warned_;
};

// The ALSA card behind a device setting, as FindCm108Node takes it: the
// server's "alsa.card" of a pulse: device, the card part of an alsa: name.
// Empty for "default", a device without a card, or one that is not there.
std::string SoundCardOf(const std::string& value);

// "--list-devices": both lists with the values to put in tamblin.conf.
std::string DeviceListText();

}  // namespace platform
