#include "rx/GlyphDecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "rx/HellFont.h"
#include "rx/Vectors.h"

namespace rx {
namespace {

constexpr int kMaxGlyphWidth = 9;  // the font's widest glyph

struct Glyph {
    char ch;
    int width;
    int base;        // its first state
    int words[kMaxGlyphWidth];  // its columns as indices into Words()
    bool rare;       // a sign seldom sent
};

bool Rare(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
    return std::string_view("/?.,-=+").find(c) == std::string_view::npos;
}

struct Font {
    std::vector<uint32_t> words{0u};
    std::vector<Glyph> glyphs;
    std::vector<int16_t> glyphAt{-1};  // the glyph each state belongs to, -1 for idle
    int states = 1;
    int maxWidth = 0;
    Font() {
        for (int c = 0x21; c <= 0x7E; ++c) {
            if (c >= 'a' && c <= 'z') continue;
            const HellGlyph* g = HellFont(static_cast<uint8_t>(c));
            Glyph gl{static_cast<char>(c), static_cast<int>(g->width), states, {}, Rare(static_cast<char>(c))};
            for (int k = 0; k < gl.width; ++k) {
                const uint32_t w = g->columns[k];
                auto it = std::find(words.begin(), words.end(), w);
                if (it == words.end()) it = words.insert(words.end(), w);
                gl.words[k] = static_cast<int>(it - words.begin());
            }
            states += gl.width;
            glyphAt.insert(glyphAt.end(), static_cast<size_t>(gl.width), static_cast<int16_t>(glyphs.size()));
            maxWidth = std::max(maxWidth, gl.width);
            glyphs.push_back(gl);
        }
    }
};

const Font& TheFont() {
    static const Font font;
    return font;
}

constexpr double kNone = -std::numeric_limits<double>::infinity();

// The first of the highest metrics, as std::max_element finds it, but with
// the maximum taken two at a time: it runs every column over some 400 states.

size_t FirstBest(const std::vector<double>& m) {
    const size_t n = m.size();
    double best = m[0];
    size_t i = 0;
    if (n >= 4) {
        D2 b = Load<D2>(m.data());
        for (; i + 2 <= n; i += 2) {
            const D2 v = Load<D2>(m.data() + i);
            b = v > b ? v : b;
        }
        best = std::max(b[0], b[1]);
    }
    for (; i < n; ++i) best = std::max(best, m[i]);
    const auto at = std::find(m.begin(), m.end(), best);
    // Only a NaN among them could miss; then as before.
    if (at == m.end()) return static_cast<size_t>(std::max_element(m.begin(), m.end()) - m.begin());
    return static_cast<size_t>(at - m.begin());
}

}  // namespace

const std::vector<uint32_t>& GlyphDecoder::Words() { return TheFont().words; }

GlyphDecoder::GlyphDecoder(double glyphCost, double rareCost) {
    const Font& f = TheFont();
    for (const Glyph& g : f.glyphs) cost_.push_back(glyphCost + (g.rare ? rareCost : 0.0));
    metric_.assign(static_cast<size_t>(f.states), kNone);
    metric_[0] = 0;
    next_ = metric_;
}

double GlyphDecoder::Best() const { return metric_[FirstBest(metric_)]; }

void GlyphDecoder::Column(const std::vector<float>& scores) {
    const Font& f = TheFont();
    // The best state a glyph may start from: idle or the end of any glyph.
    double from = metric_[0];
    int16_t pred = -1;
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
        const Glyph& gl = f.glyphs[g];
        const double end = metric_[static_cast<size_t>(gl.base + gl.width - 1)];
        if (end > from) from = end, pred = static_cast<int16_t>(g);
    }
    next_[0] = from + scores[0];
    for (const Glyph& gl : f.glyphs) {
        next_[static_cast<size_t>(gl.base)] = from - cost_[static_cast<size_t>(&gl - f.glyphs.data())] + scores[static_cast<size_t>(gl.words[0])];
        for (int k = 1; k < gl.width; ++k)
            next_[static_cast<size_t>(gl.base + k)] =
                metric_[static_cast<size_t>(gl.base + k - 1)] + scores[static_cast<size_t>(gl.words[k])];
    }
    std::swap(metric_, next_);
    // A column's scores go into a vector of one taken before, so that a
    // column costs no allocation.
    std::vector<float> kept;
    if (!spare_.empty()) {
        kept = std::move(spare_.back());
        spare_.pop_back();
    }
    kept.assign(scores.begin(), scores.end());
    past_.push_back({pred, std::move(kept)});
    ++columns_;
}

std::vector<DecodedGlyph> GlyphDecoder::Take(int lag) {
    const Font& f = TheFont();
    std::vector<DecodedGlyph> out;
    if (columns_ == 0) return out;
    // Trace the best path back to the first undecided column, noting the state
    // of every column on the way.
    const int64_t span = columns_ - decided_;
    std::vector<int>& state = state_;
    state.resize(static_cast<size_t>(span));
    int st = static_cast<int>(FirstBest(metric_));
    // The glyph whose states hold s (s > 0).
    auto glyphOf = [&](int s) { return static_cast<size_t>(f.glyphAt[static_cast<size_t>(s)]); };
    for (int64_t j = columns_ - 1; j >= decided_; --j) {
        state[static_cast<size_t>(j - decided_)] = st;
        const Past& p = past_[static_cast<size_t>(j - pastFrom_)];
        if (st > 0 && st != f.glyphs[glyphOf(st)].base) {
            --st;
        } else {
            st = p.pred < 0 ? 0 : f.glyphs[static_cast<size_t>(p.pred)].base + f.glyphs[static_cast<size_t>(p.pred)].width - 1;
        }
    }
    const int64_t horizon = lag == 0 ? columns_ : columns_ - lag;
    int64_t newDecided = std::max(decided_, horizon);
    auto emission = [&](int64_t j, int s) -> double {
        const Past& p = past_[static_cast<size_t>(j - pastFrom_)];
        if (s == 0) return p.scores[0];
        const Glyph& gl = f.glyphs[glyphOf(s)];
        return p.scores[static_cast<size_t>(gl.words[s - gl.base])];
    };
    for (int64_t j = decided_; j < columns_; ++j) {
        const int s = state[static_cast<size_t>(j - decided_)];
        if (s == 0) continue;
        const size_t g = glyphOf(s);
        const Glyph& gl = f.glyphs[g];
        if (s != gl.base) continue;
        if (j + gl.width > horizon && lag != 0) {
            // Still arriving: decide it next time, from its first column.
            newDecided = std::min(newDecided, j);
            break;
        }
        // At the end of the audio a glyph cut short is judged on the columns
        // there are (a recording that stops as the station does), when only
        // its blank columns are missing: the first columns of some glyph or
        // other match most noise, and half a glyph is not a reading.
        const int have = static_cast<int>(std::min<int64_t>(gl.width, columns_ - j));
        bool inkMissing = false;
        for (int k = have; k < gl.width; ++k) inkMissing |= gl.words[k] != 0;
        if (inkMissing) {
            j += gl.width - 1;
            continue;
        }
        DecodedGlyph d;
        d.ch = gl.ch;
        d.column = j;
        d.width = gl.width;
        double mine = -cost_[g];
        for (int k = 0; k < have; ++k) mine += emission(j + k, s + k);
        d.score = static_cast<float>(mine);
        // Its probability among every glyph starting here and none: each
        // alternative over the same columns, a shorter one followed by idle, a
        // longer one in place of what the path holds after this glyph.
        // The columns it may be compared over, looked up once: every glyph
        // is compared against it.
        const int reach = static_cast<int>(std::min<int64_t>(f.maxWidth, columns_ - j));
        const float* cols[kMaxGlyphWidth];
        double held[kMaxGlyphWidth];  // what the path holds after this glyph
        for (int k = 0; k < reach; ++k) {
            cols[k] = past_[static_cast<size_t>(j + k - pastFrom_)].scores.data();
            held[k] = k >= gl.width ? emission(j + k, state[static_cast<size_t>(j + k - decided_)]) : 0.0;
        }
        double sum = 1.0 + std::exp(-mine);  // this glyph, and idle here
        for (const Glyph& h : f.glyphs) {
            if (&h == &gl) continue;
            double other = -cost_[static_cast<size_t>(&h - f.glyphs.data())];
            const int over = std::min(std::max(h.width, gl.width), reach);
            for (int k = 0; k < over; ++k) {
                other += k < h.width ? cols[k][h.words[k]] : cols[k][0];
                other -= held[k];
            }
            sum += std::exp(std::min(other - mine, 700.0));
        }
        d.confidence = static_cast<float>(1.0 / sum);
        out.push_back(d);
        j += gl.width - 1;
    }
    decided_ = newDecided;
    // Columns before the decided ones are needed no more (a glyph's columns
    // are kept while it may still be compared).
    while (pastFrom_ < decided_ - f.maxWidth && !past_.empty()) {
        spare_.push_back(std::move(past_.front().scores));
        past_.pop_front();
        ++pastFrom_;
    }
    return out;
}

}  // namespace rx
