#pragma once
// Hell glyph synthesis and the font.
#include <cstdint>

#include "rx/HellFont.h"

namespace tx {

// The font lives with the receiver, whose reader looks for the same glyphs.
using rx::HellGlyph;
using rx::HellFont;

void FillEdgeRamp();
// Appends the glyph audio of ch to the transmit ring at the current speed and tone.
void SendHellChar(uint8_t ch);

}  // namespace tx
