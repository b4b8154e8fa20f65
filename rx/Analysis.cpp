#include "rx/Analysis.h"
// Placeholder until the analysis lands.
namespace rx {
void BuildHannWindow(int) {}
void Fft(float*, int) {}
bool TickHasWork(int) { return false; }
void RunTick(int, platform::Canvas&, platform::Canvas&) {}
}  // namespace rx
