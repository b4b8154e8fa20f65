#pragma once
// Received audio for the print tests: Hell text from the transmitter's own glyph
// synthesis at 1000 Hz, as a radio would pass it on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rx/Cursor.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "tx/HellSynth.h"
#include "tx/TxState.h"

namespace testing_support {

// `lead` silent samples, the glyph audio of `text` in speed mode `mode` times
// `level`, then `tail` silent samples. Leaves the receive and transmit state reset.
inline std::vector<int16_t> MakeHellAudio(int mode, const std::string& text, double level, int lead, int tail) {
    rx::ResetRxState();
    tx::ResetTxState();
    rx::SelectSpeedProfile(mode);
    rx::Rx().CursorFrequency = 1000.0f;
    rx::SetTxFrequency(1000.0f);
    tx::FillEdgeRamp();
    std::vector<int16_t> out(static_cast<size_t>(lead), 0);
    for (char ch : text) {
        tx::SendHellChar(static_cast<uint8_t>(ch));
        auto& t = tx::Tx();
        for (; t.TxRead != t.TxWrite; ++t.TxRead) {
            const double v = t.TxRing[t.TxRead & tx::kTxRingMask] * level;
            out.push_back(static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
        }
    }
    out.insert(out.end(), static_cast<size_t>(tail), 0);
    rx::ResetRxState();
    tx::ResetTxState();
    return out;
}

}  // namespace testing_support
