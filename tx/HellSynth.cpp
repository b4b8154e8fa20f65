#include "tx/HellSynth.h"
// Placeholder until the glyph synthesis lands.
namespace tx {
const HellGlyph* HellFont(uint8_t) { return nullptr; }
void FillEdgeRamp() {}
void SendHellChar(uint8_t) {}
}  // namespace tx
