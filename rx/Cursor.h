#pragma once
// Tuning cursor and frequency readout.
#include <string>

namespace rx {

// The frequency of waterfall pixel column x, rounded to float.
float FrequencyAtX(int x);
// CursorColumn, PrintColumn, the CW identification and PhaseIncrement for frequency f.
void SetTxFrequency(float f);
// The readout text for pixel column x ("%8.3f").
std::string ReadoutAtX(int x);
// A button released over the waterfall at x: moves the cursor there.
void CursorClick(int x);

}  // namespace rx
