#include "platform/linux/StreamConversion.h"

namespace platform::pa {

namespace {

// A card whose clock runs fast by ppm delivers or takes that many more samples
// per nominal second.
double TrueRate(int deviceRate, int ppm) { return deviceRate * (1.0 + ppm * 1e-6); }

}  // namespace

bool CaptureConversion::Setup(int deviceRate, int channels, int ppm, int rate) {
    channels_ = channels < 1 ? 1 : channels;
    direct_ = channels_ == 1 && deviceRate == rate && ppm == 0;
    mono_.assign(kChunk, 0);
    // Room for a whole chunk's output however the rates stand.
    out_.assign(kChunk * 4 + 64, 0);
    return converter_.Setup(TrueRate(deviceRate, ppm), rate);
}

bool PlaybackConversion::Setup(int deviceRate, int channels, int ppm, int rate) {
    channels_ = channels < 1 ? 1 : channels;
    direct_ = channels_ == 1 && deviceRate == rate && ppm == 0;
    // Small pieces of the program's audio at a time: the buffers are reported
    // played close to when they really are.
    in_.assign(256, 0);
    out_.assign(256 * 16 + 64, 0);
    Clear();
    return converter_.Setup(rate, TrueRate(deviceRate, ppm));
}

void PlaybackConversion::Clear() {
    converter_.Clear();
    inPos_ = inLen_ = outPos_ = outLen_ = 0;
}

}  // namespace platform::pa
