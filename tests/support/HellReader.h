#pragma once
// Reads a band of the Hell print display back into text.
//
// The upper half of a band holds one print column per two pixels: 28 rows, one
// per analysis step, painted bottom row first. Laid end to end in painting order
// the print columns give one darkness value per step. A transmitted glyph column
// spans 28 steps too (14 pixels of two steps each) but starts at an unknown step
// within a print column, so the reader tries all 28 offsets, turns each into
// 14-pixel columns (mean of the two steps of a pixel) and finds the sequence of
// font glyphs and idle columns with the least squared difference. The analysis
// window blurs neighbouring rows, hence the soft decision over whole columns.
// Each glyph read gets a score: the correlation of its pixels with the glyph's
// bitmap, and the best score of any other glyph at the same place.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "tx/HellSynth.h"

namespace testing_support {

struct HellGlyphMatch {
    char ch = 0;
    double score = 0.0;  // correlation with the glyph's bitmap, 1 is a perfect print
    char runnerUp = 0;
    double runnerUpScore = 0.0;
    int column = 0;  // first glyph column, counted in the reading
};

struct HellReading {
    std::string text;
    std::vector<HellGlyphMatch> glyphs;
    int phase = 0;            // step offset of the glyph columns in the print columns
    double meanCost = 0.0;    // squared difference per column of the best reading
};

// pixel(x, y) of an image `width` wide; band 0..6 (band 3 is the cursor channel).
inline HellReading ReadHellPrint(int width, const std::function<platform::Colour(int, int)>& pixel, int band) {
    constexpr int kRows = 14;
    constexpr int kSteps = 28;
    HellReading out;

    // Darkness per step, oldest first. The newest print column (x = width - 4)
    // is still being painted and is left out.
    std::vector<double> s;
    for (int x = (width - 4) % 2; x + 6 <= width; x += 2)
        for (int row = kSteps - 1; row >= 0; --row) {
            const int y = 56 * band + row;
            const double a = 255 - (pixel(x, y) & 0xFF);
            const double b = 255 - (pixel(x + 1, y) & 0xFF);
            s.push_back((a + b) / (2 * 255.0));
        }
    if (s.size() < 2 * kSteps) return out;

    // On-level: the mean of the darkest 5 % of steps.
    std::vector<double> sorted = s;
    std::sort(sorted.begin(), sorted.end(), std::greater<double>());
    const size_t top = std::max<size_t>(1, sorted.size() / 20);
    double on = 0.0;
    for (size_t i = 0; i < top; ++i) on += sorted[i];
    on /= top;
    // Fainter than a fifth of black is no print, just splatter or noise.
    if (on < 0.2) return out;
    for (double& v : s) v = std::min(v / on, 1.0);

    // The glyphs: "!".."`" and "{".."~" ("a".."z" print as capitals).
    struct Candidate {
        char ch;
        const tx::HellGlyph* g;
    };
    std::vector<Candidate> font;
    for (int c = 0x21; c <= 0x7E; ++c)
        if (c < 'a' || c > 'z') font.push_back({static_cast<char>(c), tx::HellFont(static_cast<uint8_t>(c))});
    if (font.empty() || font.front().g == nullptr) return out;

    const int columns = static_cast<int>(s.size()) / kSteps - 1;
    auto bit = [](uint32_t word, int r) { return static_cast<double>((word >> r) & 1u); };

    struct Segment {
        int from;
        int glyph;  // -1: an idle column
    };
    double bestTotal = std::numeric_limits<double>::infinity();
    std::vector<std::vector<double>> bestCols;
    std::vector<Segment> bestPath;

    for (int phase = 0; phase < kSteps; ++phase) {
        std::vector<std::vector<double>> cols(columns, std::vector<double>(kRows));
        for (int j = 0; j < columns; ++j)
            for (int r = 0; r < kRows; ++r) {
                const size_t t = static_cast<size_t>(phase + kSteps * j + 2 * r);
                cols[j][r] = (s[t] + s[t + 1]) / 2;
            }
        auto cost = [&](int j, uint32_t word) {
            double sum = 0.0;
            for (int r = 0; r < kRows; ++r) {
                const double d = cols[j][r] - bit(word, r);
                sum += d * d;
            }
            return sum;
        };
        std::vector<double> f(columns + 1, std::numeric_limits<double>::infinity());
        std::vector<Segment> from(columns + 1, {-1, -1});
        f[0] = 0.0;
        for (int j = 0; j < columns; ++j) {
            if (!std::isfinite(f[j])) continue;
            const double idle = f[j] + cost(j, 0);
            if (idle < f[j + 1]) f[j + 1] = idle, from[j + 1] = {j, -1};
            for (size_t g = 0; g < font.size(); ++g) {
                const int w = static_cast<int>(font[g].g->width);
                if (j + w > columns) continue;
                double total = f[j];
                for (int c = 0; c < w && total < f[j + w]; ++c) total += cost(j + c, font[g].g->columns[c]);
                if (total < f[j + w]) f[j + w] = total, from[j + w] = {j, static_cast<int>(g)};
            }
        }
        if (f[columns] < bestTotal) {
            bestTotal = f[columns];
            out.phase = phase;
            bestCols = cols;
            bestPath.clear();
            for (int j = columns; j > 0; j = from[j].from) bestPath.push_back(from[j]);
            std::reverse(bestPath.begin(), bestPath.end());
        }
    }
    out.meanCost = bestTotal / std::max(columns, 1);

    // Correlation of the pixels from column j on with a glyph's bitmap.
    auto correlate = [&](int j, const tx::HellGlyph& g) {
        const int w = static_cast<int>(g.width);
        const int n = w * kRows;
        double mp = 0, mb = 0;
        for (int c = 0; c < w; ++c)
            for (int r = 0; r < kRows; ++r) mp += bestCols[j + c][r], mb += bit(g.columns[c], r);
        mp /= n, mb /= n;
        double sxy = 0, sxx = 0, syy = 0;
        for (int c = 0; c < w; ++c)
            for (int r = 0; r < kRows; ++r) {
                const double p = bestCols[j + c][r] - mp, b = bit(g.columns[c], r) - mb;
                sxy += p * b, sxx += p * p, syy += b * b;
            }
        return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
    };

    int idleRun = 0;
    for (const Segment& seg : bestPath) {
        if (seg.glyph < 0) {
            ++idleRun;
            continue;
        }
        // A space is four idle columns; allow for one taken by a neighbour.
        if (!out.text.empty() && idleRun >= 3) out.text += ' ';
        idleRun = 0;
        HellGlyphMatch m;
        m.ch = font[seg.glyph].ch;
        m.column = seg.from;
        m.score = correlate(seg.from, *font[seg.glyph].g);
        m.runnerUpScore = -1.0;
        for (size_t g = 0; g < font.size(); ++g) {
            if (static_cast<int>(g) == seg.glyph || seg.from + static_cast<int>(font[g].g->width) > columns) continue;
            const double r = correlate(seg.from, *font[g].g);
            if (r > m.runnerUpScore) m.runnerUpScore = r, m.runnerUp = font[g].ch;
        }
        out.text += m.ch;
        out.glyphs.push_back(m);
    }
    return out;
}

inline HellReading ReadHellPrint(const platform::Canvas& image, int band) {
    return ReadHellPrint(image.Width(), [&image](int x, int y) { return image.Pixel(x, y); }, band);
}

}  // namespace testing_support
