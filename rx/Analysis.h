#pragma once
// Spectrum analysis: four windowed transforms per tick into the MagnitudeRow.

namespace platform {
class Canvas;
}

namespace rx {

// w[i] for i = 1..n into HannWindow.
void BuildHannWindow(int n);
// In-place transform of n complex points, data[1..2n] (1-based, re/im interleaved).
void Fft(float* data, int n);
// MagnitudeRow from the transform in FftData by the column table of the mode.
void FillMagnitudeRow(int speedIndex);
// Steps 1 to 3 of the tick: whether a tick in this speed mode has work to do.
bool TickHasWork(int speedIndex);
// Steps 5 to 8 of the tick: scroll, four analysis steps with their displays,
// CaptureRead advanced. Call only when TickHasWork said so.
void RunTick(int speedIndex, platform::Canvas& waterfall, platform::Canvas& print);

}  // namespace rx
