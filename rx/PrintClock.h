#pragma once
// The UTC time of every pixel column of the Hell print, kept beside the print
// and scrolled with it, for the time ruler and the saved pictures. The print
// image itself carries no time.
#include <cstdint>
#include <limits>
#include <vector>

#include "rx/Geometry.h"

namespace rx {

// Milliseconds since 1970-01-01 00:00 UTC.
using UtcMs = int64_t;
// A column printed before the clock was told any time.
inline constexpr UtcMs kNoTime = std::numeric_limits<int64_t>::min();

class PrintClock {
public:
    explicit PrintClock(int width = kPrintWidth);
    // After every analysis tick: the HellRow the tick started from and the UTC
    // time at the end of the audio the tick consumed. The columns being painted
    // take that time; when the tick ended a print column, the times move 2
    // pixels left as the print does.
    void AfterTick(int hellRowBefore, UtcMs end);
    int Width() const { return static_cast<int>(times_.size()); }
    // The time of pixel column x: the end of the audio of the print column the
    // upper half of each band shows there; kNoTime when unknown or outside.
    UtcMs At(int x) const;
    // Whether the print column at pixel x (its left pixel) holds the start of a
    // new minute: the minute boundary fell after the column to its left ended
    // and no later than this one ended.
    bool MinuteStartsAt(int x) const;
    UtcMs Oldest() const;  // of the columns on the print, kNoTime for none
    UtcMs Newest() const;
    void Clear();

private:
    std::vector<UtcMs> times_;
};

// Floor of ms / 60000, correct for times before 1970 too.
int64_t MinuteOf(UtcMs ms);

}  // namespace rx
