#include "rx/PrintClock.h"

#include <algorithm>

#include "rx/RxState.h"

namespace rx {

PrintClock::PrintClock(int width) : times_(static_cast<size_t>(std::max(width, 4)), kNoTime) {}

void PrintClock::AfterTick(int hellRowBefore, UtcMs end) {
    // The upper half is painted at W-4 and W-3, the lower half at W-2 and W-1.
    std::fill(times_.end() - 4, times_.end(), end);
    // Fewer than 28 steps per tick: the row counter rose only if it wrapped,
    // and every wrap scrolls the print 2 pixels left (columns W-2, W-1 stay).
    if (Rx().HellRow > hellRowBefore) std::copy(times_.begin() + 2, times_.end(), times_.begin());
}

UtcMs PrintClock::At(int x) const {
    if (x < 0 || x >= Width()) return kNoTime;
    return times_[static_cast<size_t>(x)];
}

int64_t MinuteOf(UtcMs ms) {
    int64_t q = ms / 60000;
    if (ms % 60000 < 0) --q;
    return q;
}

bool PrintClock::MinuteStartsAt(int x) const {
    // Print columns are pixel pairs whose left pixel lies an even distance from W.
    if ((Width() - x) % 2 != 0) return false;
    const UtcMs here = At(x), left = At(x - 2);
    if (here == kNoTime || left == kNoTime) return false;
    return MinuteOf(here) > MinuteOf(left);
}

UtcMs PrintClock::Oldest() const {
    for (UtcMs t : times_)
        if (t != kNoTime) return t;
    return kNoTime;
}

UtcMs PrintClock::Newest() const { return times_.back(); }

void PrintClock::Clear() { std::fill(times_.begin(), times_.end(), kNoTime); }

}  // namespace rx
