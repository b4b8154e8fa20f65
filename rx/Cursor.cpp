#include "rx/Cursor.h"
// Placeholder until the tuning cursor lands.
namespace rx {
float FrequencyAtX(int) { return 0.0f; }
void SetTxFrequency(float) {}
std::string ReadoutAtX(int) { return {}; }
void CursorClick(int) {}
}  // namespace rx
