#pragma once
// The operator's choice of sound devices and their format, as kept in the
// [audio] section of tamblin.conf. The Linux sound devices read it whenever
// they open.
#include <string>

namespace platform {

struct AudioSettings {
    // "default", "pulse:<source or sink name>" or "alsa:<ALSA device name>".
    std::string input = "default";
    std::string output = "default";
    // The device's own rate; 0 chooses one: 11025 when the device takes it.
    int rate = 0;
    // The cards' clock errors in parts per million, -1000..1000: a clock that
    // runs fast by p ppm takes or plays (1 + p/10^6) samples per nominal one.
    int rxPpm = 0;
    int txPpm = 0;
};

constexpr int kMaxClockPpm = 1000;

}  // namespace platform
