// Where the reader meets the analysis: each step of the tick just run, its
// samples and entry power as RunTick kept them, with the time its audio ended.
#include <cmath>

#include "rx/RxState.h"
#include "rx/Skimmer.h"

namespace rx {

void FeedTick(Skimmer& reader, int speedIndex, UtcMs tickEnd) {
    if (speedIndex < 1 || speedIndex > 3 || speedIndex != reader.SpeedIndex()) return;
    const RxState& r = Rx();
    const int n = kSpeedProfiles[speedIndex].FftSize;
    // Each step consumes a quarter of the tick's FftSize raw samples.
    const double stepMs = n / 4.0 * 1000.0 / kSampleRate;
    for (int s = 0; s < 4; ++s) {
        const UtcMs end = tickEnd == kNoTime ? kNoTime : tickEnd - static_cast<UtcMs>(std::llround((3 - s) * stepMs));
        reader.StepPower(r.TickSamples[s], n / 4, r.TickPower[s], end);
    }
}

}  // namespace rx
