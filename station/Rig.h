#pragma once
// The radio's frequency: where its dial is read, and what a band's audio
// frequency is on the air.
#include <cstdint>
#include <optional>
#include <string>

#include "station/PttSettings.h"

namespace station {

// The rigctld to read the dial from, "" for none: [rig] rigctld when set, else
// the keying rigctld when [ptt] method=rigctld.
std::string DialRigctld(const std::optional<std::string>& rigSetting, const PttSettings& ptt);
// Whether the dial is asked through the keying connection: the same rigctld.
bool DialSharesKeying(const std::string& dialRigctld, const PttSettings& ptt);

// The radio frequency, in Hz, of audio at `audioHz` with the dial at `dialHz`
// in `mode` (rigctld's mode name): dial + audio in the upper-sideband modes
// (USB and its data modes), dial - audio in the lower-sideband ones; nothing
// in any other mode, without a dial, or when that is no frequency above 0 (the
// dial below the tone in LSB).
std::optional<double> RadioFrequency(std::optional<int64_t> dialHz, const std::string& mode, double audioHz);

// "10141.000 kHz": whole hertz, in kHz.
std::string KilohertzText(double hz);

}  // namespace station
