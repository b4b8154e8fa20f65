#include "rx/Heard.h"

#include <cmath>

namespace rx {
namespace {

// A print column's width in Hz, the same in every speed mode: one entry of
// 4096, two of 8192 or four of 16384 points at 5512.5 Hz.
constexpr double kColumnHz = 5512.5 / 4096.0;

}  // namespace

float HeardMessage::MeanConfidence() const {
    if (chars.empty()) return 0.0f;
    double sum = 0.0;
    for (const ReadChar& c : chars) sum += c.confidence;
    return static_cast<float>(sum / static_cast<double>(chars.size()));
}

double ChannelAudioHz(int speedIndex, int printColumn, int channel) {
    // The middle column of the channel's three; its transform entries centred.
    const double column = static_cast<double>(printColumn) - 8.0 + 3.0 * channel;
    switch (speedIndex) {
    case 2:
        return (1039.5 + 2.0 * column) * 5512.5 / 8192.0;
    case 3:
        return (2080.5 + 4.0 * column) * 5512.5 / 16384.0;
    default:
        return (519.0 + column) * 5512.5 / 4096.0;
    }
}

int PrintChannelAt(int speedIndex, int printColumn, double hz) {
    // Each channel spans three columns around its middle.
    const double band = 3.0 * kColumnHz;
    const double from = ChannelAudioHz(speedIndex, printColumn, 0) - band / 2;
    const double k = std::floor((hz - from) / band);
    return k >= 0 && k < kPrintBands ? static_cast<int>(k) : kOutsideBands;
}

}  // namespace rx
