#pragma once
// Waterfall and Hell print display.
#include "platform/Types.h"

namespace platform {
class Canvas;
}

namespace rx {

void FillGreyPalette();
// A magnitude as a display level 0..255 with the current Gain and Threshold.
int DisplayLevel(float magnitude);
// The four scroll rectangles, from the current sizes of the two images.
void ComputeScrollRects(int waterfallWidth, int waterfallHeight, int printWidth, int printHeight);
void ScrollWaterfall(platform::Canvas& waterfall);
void PaintWaterfallRow(platform::Canvas& waterfall, int speedIndex);
void OverloadRow(platform::Canvas& waterfall);
// The largest MagnitudeRow value over the columns of print channel `channel`
// (0..6; mode 0 has only channel 0) around PrintColumn. Columns beyond the row
// count as 0.
float ChannelPeak(int speedIndex, int channel);
void HellPrintStep(platform::Canvas& print, int speedIndex);

}  // namespace rx
