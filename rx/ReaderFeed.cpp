// Where the print reader meets the print: the audio frequency of a band, and
// the levels each analysis step printed, handed to the reader with their times.
#include <cmath>

#include "rx/Reader.h"
#include "rx/RxState.h"

namespace rx {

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

void FeedTick(Reader& reader, int speedIndex, UtcMs tickEnd) {
    if (speedIndex < 1 || speedIndex > 3) return;
    const RxState& r = Rx();
    // Each step consumes a quarter of the tick's FftSize raw samples.
    const double stepMs = kSpeedProfiles[speedIndex].FftSize / 4.0 * 1000.0 / 11025.0;
    for (int s = 0; s < 4; ++s) {
        const UtcMs end = tickEnd == kNoTime ? kNoTime : tickEnd - static_cast<UtcMs>(std::llround((3 - s) * stepMs));
        reader.Step(r.TickPeaks[s], end);
    }
}

}  // namespace rx
