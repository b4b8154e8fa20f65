#pragma once
// The CW identification: "DE " and the callsign in Morse at the transmit tone.
#include <cstdint>

namespace tx {

struct MorseEntry {
    uint8_t pattern;  // sent from bit L-1 down to bit 0; set = dash
    uint32_t L;
};

// Entry of code 0x2C..0x5A; nullptr outside the table.
const MorseEntry* MorseTable(uint8_t ch);
// Rebuilds CwIdBuffer and CwBlocks for tone frequency f from the current callsign.
void BuildCwId(float f);
// The press of "CW I/D": appends CwBlocks blocks to the ring. Returns the interval
// for the CW identification button's re-enable timer in ms, or 0 when the ring has no room for them and nothing was appended.
int AppendCwId();

}  // namespace tx
