#include "rx/Display.h"
// Placeholder until the displays land.
namespace rx {
void FillGreyPalette() {}
int DisplayLevel(float) { return 0; }
void ComputeScrollRects(int, int, int, int) {}
void ScrollWaterfall(platform::Canvas&) {}
void PaintWaterfallRow(platform::Canvas&, int) {}
void OverloadRow(platform::Canvas&) {}
void HellPrintStep(platform::Canvas&, int) {}
}  // namespace rx
