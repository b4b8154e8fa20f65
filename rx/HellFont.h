#pragma once
// The Hell font: what the transmitter sends and the print reader looks for.
#include <cstdint>

namespace rx {

struct HellGlyph {
    uint32_t width;       // 2..8 columns
    uint32_t columns[9];  // bit r-1 = row r, row 1 the bottom; first `width` used
};

// The glyph of code 0x21..0x7E ("a".."z" as "A".."Z"); nullptr for any other code.
const HellGlyph* HellFont(uint8_t ch);

}  // namespace rx
