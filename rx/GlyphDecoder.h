#pragma once
// Glyph columns into characters: a Viterbi search over the font, column by
// column, in natural log-likelihood units against noise (an idle column scores
// 0), glyphs back to back or apart by idle columns (a space is four). Each
// character entering the path pays the log of its prior, `glyphCost`, and a
// sign seldom sent in amateur text (any but letters, figures and / ? . , - = +)
// `rareCost` more: as small glyphs, they are what noise between words or
// after a message looks most like.
#include <cstdint>
#include <deque>
#include <vector>

namespace rx {

struct DecodedGlyph {
    char ch = ' ';
    int64_t column = 0;    // first column, counted from the decoder's start
    int width = 0;
    float confidence = 0;  // its probability against every other glyph and none here
    float score = 0;       // its log-likelihood ratio against idle, the prior paid
};

class GlyphDecoder {
public:
    GlyphDecoder(double glyphCost, double rareCost);

    // The font's distinct column words, word 0 the idle column; the scores
    // handed to Column() follow this order.
    static const std::vector<uint32_t>& Words();

    // One more column, its score for each word of Words().
    void Column(const std::vector<float>& scores);
    int64_t Columns() const { return columns_; }

    // The characters of the best path that ended at least `lag` columns ago
    // and were not taken before, oldest first. lag 0 takes everything, a glyph
    // cut short at the end too when only its blank columns are missing.
    std::vector<DecodedGlyph> Take(int lag);

    // The best path's log-likelihood ratio against idle so far.
    double Best() const;

private:
    struct Past {
        int16_t pred;               // the state before a glyph start or idle: -1 idle, else a glyph's end
        std::vector<float> scores;  // this column's word scores
    };
    std::vector<double> cost_;    // each glyph's prior, in the font's order
    std::vector<double> metric_;  // state 0 idle, then every glyph's columns
    std::vector<double> next_;
    int64_t columns_ = 0;
    int64_t decided_ = 0;     // columns before this are decided and taken
    std::deque<Past> past_;   // columns from pastFrom_ on
    std::vector<std::vector<float>> spare_;  // score vectors of columns let go, for reuse
    std::vector<int> state_;  // Take's path, kept to save its allocation
    int64_t pastFrom_ = 0;
};

}  // namespace rx
