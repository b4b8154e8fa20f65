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
void ScrollWaterfall(platform::Canvas& image3);
void PaintWaterfallRow(platform::Canvas& image3, int speedIndex);
void OverloadRow(platform::Canvas& image3);
void HellPrintStep(platform::Canvas& image2, int speedIndex);

}  // namespace rx
