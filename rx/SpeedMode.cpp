#include "rx/SpeedMode.h"
// Placeholder until the speed modes land.
namespace rx {
bool SelectSpeedProfile(int) { return false; }
float GainForPosition(int) { return 0.0f; }
void ApplySpeedMode(SpeedModeControls&) {}
}  // namespace rx
