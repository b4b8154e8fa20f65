#include "rx/Heard.h"

#include <cmath>

namespace rx {

float HeardMessage::MeanConfidence() const {
    if (chars.empty()) return 0.0f;
    double sum = 0.0;
    for (const ReadChar& c : chars) sum += c.confidence;
    return static_cast<float>(sum / static_cast<double>(chars.size()));
}

double ChannelAudioHz(int speedIndex, int printColumn, int channel) {
    // The middle column of the channel's three; its transform entries centred.
    const int n = kSpeedProfiles[speedIndex < 1 || speedIndex > 3 ? 1 : speedIndex].FftSize;
    const int p = EntriesPerColumn(n);
    const double column = static_cast<double>(BandFirstColumn(printColumn, channel) + 1);
    return (FirstEntry(n) + (p - 1) / 2.0 + p * column) * kAnalysisRate / n;
}

int PrintChannelAt(int speedIndex, int printColumn, double hz) {
    // Each channel spans three columns around its middle.
    const double band = kBandColumns * kColumnHz;
    const double from = ChannelAudioHz(speedIndex, printColumn, 0) - band / 2;
    const double k = std::floor((hz - from) / band);
    return k >= 0 && k < kPrintBands ? static_cast<int>(k) : kOutsideBands;
}

}  // namespace rx
