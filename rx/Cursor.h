#pragma once
// Tuning cursor and frequency readout.
#include <string>

namespace rx {

// The frequency of waterfall pixel column x, rounded to float.
float FrequencyAtX(int x);
// CursorColumn, PrintColumn and PhaseIncrement for frequency f. The CW
// identification is rebuilt by the caller, which owns the transmitter too.
void SetTxFrequency(float f);
// The readout text for pixel column x ("%8.3f").
std::string ReadoutAtX(int x);
// The waterfall column whose frequency is nearest `hz`.
int ColumnNearestHz(double hz);
// A button released over the waterfall at x: moves the cursor there (the caller
// rebuilds the CW identification for the new frequency).
void CursorClick(int x);

}  // namespace rx
