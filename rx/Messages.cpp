#include "rx/Messages.h"

#include <algorithm>

namespace rx {

float SkimMessage::MeanConfidence() const {
    double sum = 0;
    int n = 0;
    for (const SkimChar& c : chars)
        if (c.ch != ' ') sum += c.confidence, ++n;
    return n ? static_cast<float>(sum / n) : 0.0f;
}

std::string SkimMessage::Text() const {
    std::string t;
    for (const SkimChar& c : chars) t += c.ch;
    return t;
}

void MessageBuilder::Add(const DecodedGlyph& g, int64_t firstPixel, int64_t endPixel) {
    chars_.push_back({g, firstPixel, endPixel});
    lastEndColumn_ = g.column + g.width;
}

std::optional<SkimMessage> MessageBuilder::DecidedUpTo(int64_t decided) {
    if (chars_.empty() || decided - lastEndColumn_ < gap_) return std::nullopt;
    return Finish();
}

std::optional<SkimMessage> MessageBuilder::Finish() {
    std::optional<SkimMessage> m = Build();
    chars_.clear();
    return m;
}

std::optional<SkimMessage> MessageBuilder::Arriving() const { return Build(); }

std::optional<SkimMessage> MessageBuilder::Build() const {
    // Characters at either end that barely stand out of idle are noise the
    // search picked up before or after the message: after every message it
    // looks at a dozen idle columns on every grid, and reads them again.
    size_t from = 0, to = chars_.size();
    auto weak = [&](const Char& c) { return c.g.score <= edgeScore_; };
    while (from < to && weak(chars_[from])) ++from;
    while (to > from && weak(chars_[to - 1])) --to;
    double score = 0;
    int sure = 0;
    for (size_t i = from; i < to; ++i) {
        score += chars_[i].g.score;
        sure += chars_[i].g.confidence >= minConfidence_;
    }
    if (to - from < 2 || sure < 2 || score < minScore_) return std::nullopt;
    SkimMessage m;
    m.score = score;
    m.firstPixel = chars_[from].firstPixel;
    m.endPixel = chars_[to - 1].endPixel;
    for (size_t i = from; i < to; ++i) {
        const DecodedGlyph& g = chars_[i].g;
        if (i > from) {
            // A space is four idle columns; one of them may be misread.
            const DecodedGlyph& prev = chars_[i - 1].g;
            const int64_t idle = g.column - (prev.column + prev.width);
            for (int64_t s = 0; s < (idle + 1) / 4; ++s) {
                SkimChar space;
                space.confidence = 1.0f;
                space.pixel = chars_[i - 1].endPixel;
                m.chars.push_back(space);
            }
        }
        SkimChar c;
        c.ch = g.ch;
        c.confidence = g.confidence;
        c.pixel = chars_[i].firstPixel;
        m.chars.push_back(c);
    }
    return m;
}

std::vector<size_t> LikeliestApart(const std::vector<SkimMessage>& c, size_t n) {
    std::vector<size_t> byEnd(n);
    for (size_t i = 0; i < n; ++i) byEnd[i] = i;
    std::sort(byEnd.begin(), byEnd.end(), [&](size_t a, size_t b) { return c[a].endPixel < c[b].endPixel; });
    std::vector<double> best(n + 1, 0.0);  // over the first k by their end
    std::vector<size_t> before(n);         // how many end before each starts
    std::vector<bool> take(n);
    for (size_t k = 0; k < n; ++k) {
        const SkimMessage& m = c[byEnd[k]];
        size_t p = 0;
        while (p < k && c[byEnd[p]].endPixel <= m.firstPixel) ++p;
        before[k] = p;
        take[k] = m.score + best[p] > best[k];
        best[k + 1] = take[k] ? m.score + best[p] : best[k];
    }
    std::vector<size_t> out;
    for (size_t k = n; k > 0;) {
        if (take[k - 1]) {
            out.push_back(byEnd[k - 1]);
            k = before[k - 1];
        } else {
            --k;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace rx
