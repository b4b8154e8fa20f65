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
// Whether a tick in this speed mode has work to do: the capture ring holds the
// blocks one tick takes.
bool TickHasWork(int speedIndex);
// One tick: scrolls the waterfall, runs four analysis steps, each painting a
// waterfall row and a print row, and advances CaptureRead past the blocks used. Call only when TickHasWork said so.
void RunTick(int speedIndex, platform::Canvas& waterfall, platform::Canvas& print);

}  // namespace rx
