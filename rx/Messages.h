#pragma once
// Characters decided on one column grid into messages: a message is a run of
// characters with no more than `gapColumns` idle columns between them; it is
// kept when its characters together say signal rather than noise (their
// log-likelihood ratios add to at least `minScore`) and at least two of them
// are sure. Weak characters inside are kept, marked by their confidence; at
// either end, one standing no more than `edgeScore` out of idle is dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rx/GlyphDecoder.h"
#include "rx/PrintClock.h"

namespace rx {

struct SkimChar {
    char ch = ' ';         // '!'..'`', '{'..'~' or ' '; letters are read as capitals
    float confidence = 0;  // 0..1
    UtcMs time = kNoTime;  // the end of the audio step its first pixel ends in
    int64_t pixel = 0;     // its first pixel, counted by its station
};

struct SkimMessage {
    double audioHz = 0;    // the station's tone as measured
    int speedIndex = 1;
    std::vector<SkimChar> chars;
    UtcMs endTime = kNoTime;  // the end of the audio step its last pixel ends in
    double score = 0;         // log-likelihood ratio of the message against idle
    double level = 0;         // the station's tone power over the noise in one pixel
    int64_t firstPixel = 0, endPixel = 0;  // the station's pixels it spans

    UtcMs StartTime() const { return chars.empty() ? kNoTime : chars.front().time; }
    float MeanConfidence() const;
    std::string Text() const;
};

class MessageBuilder {
public:
    MessageBuilder(int gapColumns, double minScore, double edgeScore, float minConfidence)
        : gap_(gapColumns), minScore_(minScore), edgeScore_(edgeScore), minConfidence_(minConfidence) {}
    void SetMinConfidence(float c) { minConfidence_ = c; }

    // A decided character whose first column is `column` of the grid and whose
    // pixels run from firstPixel to endPixel (exclusive).
    void Add(const DecodedGlyph& g, int64_t firstPixel, int64_t endPixel);
    // Everything up to column `decided` of the grid is decided: a message whose
    // last character ended `gapColumns` before it is finished and returned
    // (when it is kept). Finish() ends the one arriving regardless.
    std::optional<SkimMessage> DecidedUpTo(int64_t decided);
    std::optional<SkimMessage> Finish();
    // The message arriving, as far as decided, when it would be kept.
    std::optional<SkimMessage> Arriving() const;
    bool Open() const { return !chars_.empty(); }
    int64_t FirstPixel() const { return chars_.empty() ? 0 : chars_.front().firstPixel; }

private:
    struct Char {
        DecodedGlyph g;
        int64_t firstPixel, endPixel;
    };
    std::optional<SkimMessage> Build() const;

    int gap_;
    double minScore_;
    double edgeScore_;
    float minConfidence_;
    std::vector<Char> chars_;
    int64_t lastEndColumn_ = 0;
};

// Of messages [0, n) of `found`, read on different column grids over the same
// time, the ones that do not overlap (pixels) with the largest score together,
// as indices in order. One best of all that overlap would not do: a grid a few
// pixels off reads two messages and the noise between as one of fragments, and
// the best reading of the first would cost the second its place.
std::vector<size_t> LikeliestApart(const std::vector<SkimMessage>& found, size_t n);

}  // namespace rx
