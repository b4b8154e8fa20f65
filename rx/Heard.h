#pragma once
// What the reader heard, as the heard log, the Heard window, the web page and
// the spots take it: a message's characters with their confidence and times,
// and where it lies in the print.
#include <vector>

#include "rx/Geometry.h"
#include "rx/PrintClock.h"

namespace rx {

// [reader] min_confidence when tamblin.conf does not set it (chosen from the
// false characters the reader finds in noise).
inline constexpr float kDefaultMinConfidence = 0.3f;
// A message whose tone lies outside the seven print bands.
inline constexpr int kOutsideBands = -1;

struct ReadChar {
    char ch = ' ';          // '!'..'~' or ' '; letters are read as capitals
    float confidence = 0;   // 0..1
    UtcMs time = kNoTime;   // end of the audio step its first pixel ends in
};

struct HeardMessage {
    int channel = 3;        // print channel 0..6 (0 the lowest frequency, at the top), or kOutsideBands
    int speedIndex = 1;     // 1..3
    std::vector<ReadChar> chars;
    bool finished = false;
    UtcMs endTime = kNoTime;  // end of the audio of its last character

    bool InBands() const { return channel >= 0 && channel < kPrintBands; }
    int Band() const { return channel - 3; }  // -3..3 from the middle band, when InBands()
    UtcMs StartTime() const { return chars.empty() ? kNoTime : chars.front().time; }
    float MeanConfidence() const;
};

// The audio frequency in Hz at the middle of print channel `channel` (0..6) in
// speed mode `speedIndex` (1..3), with the print centred on PrintColumn.
double ChannelAudioHz(int speedIndex, int printColumn, int channel);
// The print channel (0..6) a tone at `hz` prints in, or kOutsideBands.
int PrintChannelAt(int speedIndex, int printColumn, double hz);

}  // namespace rx
