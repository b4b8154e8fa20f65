#include "rx/Cursor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "rx/RxState.h"

namespace rx {
namespace {

// The double nearest to 1 / kReadoutSpanHz.
constexpr double kColumnsPerHz = 0.0012383978069857202;
static_assert(kColumnsPerHz == 1.0 / kReadoutSpanHz);

// trunc(v) + 1 as int32. A release far outside the waterfall is applied without
// limit, so the conversion is kept defined for any x an int can hold.
int32_t ColumnOf(long double v) {
    if (!(v > -2147483649.0L)) return INT32_MIN + 1;
    if (!(v < 2147483647.0L)) return INT32_MAX;
    return static_cast<int32_t>(static_cast<int64_t>(v) + 1);
}

// The nearest column to v, kept defined like ColumnOf.
int32_t NearestColumn(long double v) {
    if (!(v > -2147483648.0L)) return INT32_MIN;
    if (!(v < 2147483647.0L)) return INT32_MAX;
    return static_cast<int32_t>(std::llround(v));
}

}  // namespace

float FrequencyAtX(int x) {
    long double v = static_cast<long double>(x);
    v = v * 2.0L;
    v = v + 1.0L;
    v = v * static_cast<long double>(kReadoutColumnHz);
    v = v - static_cast<long double>(kReadoutColumnHz);
    v = v * 0.5L;
    v = v + static_cast<long double>(kReadoutFirstHz);
    return static_cast<float>(v);
}

void SetTxFrequency(float f) {
    RxState& r = Rx();
    const long double col = (static_cast<long double>(f) - static_cast<long double>(kReadoutFirstHz)) *
                            static_cast<long double>(static_cast<float>(kColumns)) *
                            static_cast<long double>(kColumnsPerHz);
    r.CursorColumn = ColumnOf(col);
    // The middle print channel is centred on the column a tone at f falls in.
    // Column c is entry 519 + c at 4096 points, entries 1039 + 2c and 1040 + 2c
    // at 8192, 2079 + 4c to 2082 + 4c at 16384, so a tone at the clicked pixel's
    // frequency lies 1.27, 0.52 and 0.15 columns right of the pixel's column:
    // the channel starts one column left of the nearest column centre.
    const int perColumn = EntriesPerColumn(r.FftSize);
    const long double entry = static_cast<long double>(f) * r.FftSize / static_cast<long double>(kAnalysisRate);
    const long double centre = (entry - static_cast<long double>(kFirstEntry) * perColumn - 1.5L * (perColumn - 1)) / perColumn;
    r.PrintColumn = NearestColumn(centre - 1.0L);
    r.PhaseIncrement = static_cast<float>(static_cast<long double>(6.2831852) *
                                          static_cast<long double>(r.CursorFrequency) * (1.0L / kSampleRate));
}

std::string ReadoutAtX(int x) {
    char text[64];
    std::snprintf(text, sizeof text, "%8.3f", static_cast<double>(FrequencyAtX(x)));
    return text;
}

int ColumnNearestHz(double hz) {
    int best = 0;
    for (int x = 1; x < kColumns; ++x)
        if (std::fabs(FrequencyAtX(x) - hz) < std::fabs(FrequencyAtX(best) - hz)) best = x;
    return best;
}

void CursorClick(int x) {
    RxState& r = Rx();
    r.CursorFrequency = FrequencyAtX(x);
    SetTxFrequency(r.CursorFrequency);
}

}  // namespace rx
