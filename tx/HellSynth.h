#pragma once
// Hell glyph synthesis and the font.
#include <cstdint>

namespace tx {

struct HellGlyph {
    uint32_t width;       // 2..8 columns
    uint32_t columns[9];  // bit r-1 = row r, row 1 the bottom; first `width` used
};

// The glyph of code 0x21..0x7E ("a".."z" as "A".."Z"); nullptr for any other code.
const HellGlyph* HellFont(uint8_t ch);
void FillEdgeRamp();
// Appends the glyph audio of ch to the transmit ring at the current speed and tone.
void SendHellChar(uint8_t ch);

}  // namespace tx
