#pragma once
// Reads the seven bands of the Hell print into text: glyph columns matched
// against the transmit font, band by band, as the print is painted. No Qt, no
// threads and no clock of its own: it is fed the bands' levels after every
// analysis step, with the time that step's audio ended.
#include <cstdint>
#include <memory>
#include <vector>

#include "rx/PrintClock.h"

namespace rx {

inline constexpr int kReaderBands = 7;
// [reader] min_confidence when tamblin.conf does not set it (chosen from the
// false characters the reader finds in noise).
inline constexpr float kDefaultMinConfidence = 0.3f;

struct ReadChar {
    char ch = ' ';          // '!'..'~' or ' '; letters are read as capitals
    float confidence = 0;   // 0..1
    UtcMs time = kNoTime;   // end of the audio of its first column's first step
};

struct HeardMessage {
    int channel = 3;        // print channel 0..6 (0 the lowest frequency, at the top)
    int speedIndex = 1;     // 1..3
    std::vector<ReadChar> chars;
    bool finished = false;
    UtcMs endTime = kNoTime;  // end of the audio of its last character

    int Band() const { return channel - 3; }  // -3..3 from the middle band
    UtcMs StartTime() const { return chars.empty() ? kNoTime : chars.front().time; }
    float MeanConfidence() const;
};

class Reader {
public:
    explicit Reader(float minConfidence);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Characters below this confidence are unsure; two character times without a
    // sure one end a message.
    void SetMinConfidence(float minConfidence);
    float MinConfidence() const;

    // Forget everything heard and start reading in speed mode `speedIndex` (a
    // speed change, the cursor moved). Mode 0 is not read.
    void Reset(int speedIndex);

    // One analysis step: the seven channels' peaks as the print takes them,
    // before sensitivity and threshold, channel 0 first; `end` the UTC time at the
    // end of the audio the step consumed.
    void Step(const float peaks[kReaderBands], UtcMs end);

    // Messages finished since the last call, oldest first; each reported once,
    // from the band it is strongest in.
    std::vector<HeardMessage> TakeFinished();
    // The messages still arriving, at most one a band, for the display.
    std::vector<HeardMessage> Pending() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The audio frequency in Hz at the middle of print channel `channel` (0..6) in
// speed mode `speedIndex` (1..3), with the print centred on PrintColumn.
double ChannelAudioHz(int speedIndex, int printColumn, int channel);

// The four steps of the tick just run (RunTick keeps their channel peaks) into
// the reader, the last ending at `tickEnd`.
void FeedTick(Reader& reader, int speedIndex, UtcMs tickEnd);

}  // namespace rx
