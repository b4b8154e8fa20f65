#pragma once
// The receiver as the window sets it up for a speed mode, for the benchmarks
// that run its analysis ticks.
#include "rx/Analysis.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/Geometry.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"

namespace bench {

inline void SetUpReceiver(int mode) {
    rx::ResetRxState();
    auto& r = rx::Rx();
    rx::SelectSpeedProfile(mode);
    rx::BuildHannWindow(r.FftSize);
    rx::FillGreyPalette();
    rx::ComputeScrollRects(rx::kColumns, rx::kWaterfallHeight, rx::kPrintWidth, rx::kPrintHeight);
    r.Gain = rx::GainForPosition(20);
    r.Threshold = 10.0f;
    r.CursorFrequency = 1000.0f;
    rx::SetTxFrequency(r.CursorFrequency);
}

}  // namespace bench
