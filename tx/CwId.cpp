#include "tx/CwId.h"
// Placeholder until the CW identification lands.
namespace tx {
const MorseEntry* MorseTable(uint8_t) { return nullptr; }
void BuildCwId(float) {}
int AppendCwId() { return 0; }
}  // namespace tx
