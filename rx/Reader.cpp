#include "rx/Reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "rx/HellFont.h"
#include "rx/RxState.h"

// Each band alone: its levels less its own noise floor matched against the font
// with the window's smearing modelled, a dynamic programme per glyph-column start
// read back some columns late; then messages, reported from the strongest band.
namespace rx {
namespace {

// How the print sees a glyph: a glyph column is 14 pixels sent bottom row
// first, a pixel lasts two analysis steps, and every step's level comes from a
// Hann window eight steps long. So a step's level is the keying convolved with
// the window's weight on each of its eight step-long pieces.
constexpr int kRows = 14;
constexpr int kStepsPerColumn = 28;
constexpr int kWindowSteps = 8;
constexpr int kPixelKernel = kWindowSteps + 1;                 // a pixel's two steps smeared
constexpr int kColumnSpan = kStepsPerColumn + kWindowSteps - 1;  // steps a column reaches
constexpr int kPhases = kStepsPerColumn;
constexpr int kMaxWidth = 8;

// The integral of the Hann window over each eighth of its length, oldest first.
constexpr std::array<double, kWindowSteps> kHannEighths = {0.012541, 0.078417, 0.171583, 0.237459,
                                                             0.237459, 0.171583, 0.078417, 0.012541};

// Columns of history kept for deciding; characters are decided this many
// columns after they end, when later columns no longer change the best reading.
constexpr int kHistory = 64;
constexpr int kDecisionLag = 12;
constexpr int kTimeRing = 4096;  // steps of time kept, more than the history
// Two character times (a typical glyph is six columns) end a message.
constexpr int kMessageGapSteps = 2 * 6 * kStepsPerColumn;
// The longest a finished message waits for a neighbouring band's message.
constexpr int kHoldSteps = 8 * kMessageGapSteps;

// The noise in a band: its mean and spread as multiples of its 20 % point, by
// speed mode (each band is the peak of 3, 6 or 12 transform entries).
struct NoiseShape {
    double mean, sd;
};
constexpr NoiseShape kNoiseShape[4] = {{1.457, 0.520}, {1.457, 0.520}, {1.320, 0.359}, {1.230, 0.269}};

// Tuning of the evidence, set on the bench (bench/reader). Successive steps
// share most of their window and the level is not quite a straight line in the
// keying, so a step's evidence counts a tenth of what independent Gaussian
// noise would give it.
constexpr double kIndependence = 0.1;
constexpr double kGlyphPenalty = 3.0;   // log-likelihood a glyph must win over idle columns
constexpr double kMinAmplitude = 2.0;   // in noise spreads: the weakest key-down level looked for
// Confidence: evidence over idle columns of about kPresenceMid makes a character
// likely there (noise seldom gives more than 3); its lead over the next best
// glyph, on the scale kIdentityScale, says how clearly it is this one.
constexpr double kPresenceMid = 4.0;
constexpr double kPresenceWidth = 1.0;
constexpr double kIdentityScale = 1.5;
constexpr int kPhaseMemory = 40;        // columns over which phases are compared
constexpr int kTopColumns = 6;          // columns of highest levels kept for the key-down level
constexpr int kLevelRing = 256;         // more steps than the widest glyph reaches
constexpr double kPeakExcess = 2.0;     // noise spreads a highest level lies above the key-down level
constexpr double kCleanest = 1e-3;       // of a band's highest level: the least noise spread
constexpr int kWarmUp = 64;             // steps before the noise estimate is trusted

// The font as the reader uses it: distinct column words and the glyphs as
// sequences of them.
struct Font {
    struct Glyph {
        char ch;
        int width;
        int word[kMaxWidth];
    };
    std::vector<uint32_t> words;  // words[0] is the idle column
    std::vector<std::array<uint8_t, kRows>> wordRows;
    std::vector<int> wordRowCount;
    std::vector<double> quad;  // |template|^2 of each word
    std::vector<Glyph> glyphs;
    double kernel[kRows][kColumnSpan] = {};

    Font() {
        double pixel[kPixelKernel] = {};
        for (int i = 0; i < kPixelKernel; ++i)
            pixel[i] = (i < kWindowSteps ? kHannEighths[i] : 0.0) + (i >= 1 ? kHannEighths[i - 1] : 0.0);
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < kPixelKernel; ++i) kernel[r][2 * r + i] = pixel[i];
        words.push_back(0);
        for (int code = 0x21; code <= 0x7E; ++code) {
            if (code >= 'a' && code <= 'z') continue;
            const HellGlyph* g = HellFont(static_cast<uint8_t>(code));
            Glyph glyph{static_cast<char>(code), static_cast<int>(g->width), {}};
            for (int c = 0; c < glyph.width; ++c) {
                const uint32_t w = g->columns[c];
                auto it = std::find(words.begin(), words.end(), w);
                if (it == words.end()) it = words.insert(words.end(), w);
                glyph.word[c] = static_cast<int>(it - words.begin());
            }
            glyphs.push_back(glyph);
        }
        for (uint32_t w : words) {
            std::array<uint8_t, kRows> rows{};
            int n = 0;
            for (int r = 0; r < kRows; ++r)
                if ((w >> r) & 1u) rows[static_cast<size_t>(n++)] = static_cast<uint8_t>(r);
            wordRows.push_back(rows);
            wordRowCount.push_back(n);
            double q = 0.0;
            for (int s = 0; s < kColumnSpan; ++s) {
                double p = 0.0;
                for (int i = 0; i < n; ++i) p += kernel[rows[static_cast<size_t>(i)]][s];
                q += p * p;
            }
            quad.push_back(q);
        }
    }
};

const Font& TheFont() {
    static const Font font;
    return font;
}

// Multiplicative tracker of a quantile: moves up by rate*q when above, down by
// rate*(1-q) when below, so it settles where a fraction q of the values lie below.
struct Quantile {
    double value = 0.0;
    long count = 0;
    double up = 0.0, down = 0.0;  // the steps once the rate has settled
    void Add(double x, double q, double rate) {
        if (!(x > 0.0)) x = 1e-12;
        if (count++ == 0) {
            value = x;
            return;
        }
        if (10.0 / static_cast<double>(count + 10) > rate) {
            const double r = 10.0 / static_cast<double>(count + 10);
            value *= std::exp(x > value ? r * q : -r * (1.0 - q));
            return;
        }
        if (up == 0.0) up = std::exp(rate * q), down = std::exp(-rate * (1.0 - q));
        value *= x > value ? up : down;
    }
};

// One glyph read, with the step its first column starts at.
struct Decided {
    int glyph;
    int64_t startStep;
    int64_t endStep;  // first step after its last column
    float confidence;
    double amplitude;
};

// The best reading of one band for one phase of the glyph columns against the
// steps: a dynamic programme over glyph boundaries.
struct PhaseTrack {
    int64_t columns = 0;  // columns completed
    // Best log-likelihood of a reading ending at each of the last boundaries.
    double best[kHistory] = {};
    int16_t backGlyph[kHistory] = {};  // -1 idle column
    int8_t backWidth[kHistory] = {};
    // Emission of every column word for the last kMaxWidth columns.
    std::vector<float> emission;  // [column % kMaxWidth][word]
    // Every glyph's evidence over idle columns, by the boundary it starts at.
    std::vector<float> scores;  // [start boundary % kHistory][glyph]
    double quality = 0.0;
    float gains[kPhaseMemory] = {};
};

struct Band {
    Quantile low;
    double floor = 0.0, spread = 1.0, amplitude = 1.0, level = 0.0;
    float levels[kLevelRing] = {};  // the band's levels above its noise, by step % kLevelRing
    // The station's key-down level fitted to the glyphs just read, and the end
    // step of the last glyph it was fitted to.
    double fitAmplitude = 0.0;
    int64_t fitEnd = -1;
    float columnTop[kTopColumns] = {};  // its highest peak in each of the last columns
    std::array<PhaseTrack, kPhases> phases;
    int64_t decidedEnd = 0;  // end step of the last glyph put out
    int decidedPhase = -1;   // the phase and column count of the last reading back
    int64_t decidedColumns = 0;
    // The message being read.
    HeardMessage message;
    int64_t messageStart = 0;
    int sure = 0;
    int64_t lastSureEnd = 0;
    int64_t lastGlyphEnd = 0;
    double strength = 0.0;
    std::vector<ReadChar> prelude;  // unsure characters just before a message
    int64_t preludeStart = 0, preludeEnd = 0;
};

// A finished message waiting for its neighbours to finish, so that a signal
// printing in several bands is reported once.
struct Held {
    HeardMessage message;
    int64_t startStep, endStep;
    double strength;
};

// Where and when a message was heard, and how strongly.
struct Span {
    int band;
    int64_t startStep, endStep;
    double strength;
};

// Whether `weak` is only the print of `strong` in another band.
bool IsShadow(const Span& weak, const Span& strong) {
    if (strong.band == weak.band || strong.strength <= weak.strength) return false;
    if (weak.endStep < strong.startStep || strong.endStep < weak.startStep) return false;
    // A tone between two bands prints in both; a strong one splatters further.
    return std::abs(weak.band - strong.band) <= 2 || strong.strength > 4.0 * weak.strength;
}

}  // namespace

struct Reader::Impl {
    float minConfidence = kDefaultMinConfidence;
    int speedIndex = 1;
    int64_t step = 0;  // steps since the reset
    UtcMs times[kTimeRing] = {};
    std::array<Band, kReaderBands> bands;
    std::vector<Held> held;
    std::vector<HeardMessage> finished;
    std::vector<Decided> decided_;  // reused by Decide

    void ResetAll(int speed) {
        speedIndex = speed;
        step = 0;
        for (Band& b : bands) {
            b = Band{};
            for (PhaseTrack& p : b.phases) {
                p.emission.assign(kMaxWidth * TheFont().words.size(), 0.0f);
                p.scores.assign(kHistory * TheFont().glyphs.size(), 0.0f);
            }
        }
        held.clear();
        finished.clear();
    }

    UtcMs TimeOf(int64_t s) const {
        if (s < 0 || s <= step - kTimeRing || s > step) return kNoTime;
        return times[s % kTimeRing];
    }

    void UpdateNoise(Band& b, float peak) {
        const NoiseShape& shape = kNoiseShape[speedIndex];
        b.low.Add(peak, 0.2, 0.002);
        // The band's highest level over the last few columns, less what noise
        // adds to a highest level, is the station's key-down level: it follows a
        // station that starts at once, and holds through a space.
        if (step % kStepsPerColumn == 0) {
            b.columnTop[static_cast<size_t>((step / kStepsPerColumn) % kTopColumns)] = 0.0f;
        }
        float& top = b.columnTop[static_cast<size_t>((step / kStepsPerColumn) % kTopColumns)];
        top = std::max(top, peak);
        const double highest = *std::max_element(b.columnTop, b.columnTop + kTopColumns);
        b.floor = shape.mean * b.low.value;
        // A recording without noise (digital silence between the keyed tones)
        // would leave no spread to measure the signal in: no band is taken to
        // be cleaner than 60 dB below its own highest level.
        b.spread = std::max({shape.sd * b.low.value, kCleanest * highest, 1e-9});
        b.level = peak - b.floor;
        double amplitude = highest - b.floor - kPeakExcess * b.spread;
        if (b.fitEnd >= 0 && step - b.fitEnd < kMessageGapSteps + kColumnSpan) amplitude = b.fitAmplitude;
        b.amplitude = std::max(amplitude, kMinAmplitude * b.spread);
    }

    // The key-down level that best explains the glyph just read at the head of
    // the best reading, from `start` to `end`, smoothed over the last glyphs.
    void FitAmplitude(Band& b, const Font::Glyph& glyph, int64_t start, int64_t end) {
        if (end == b.fitEnd || step - start >= kLevelRing - kColumnSpan) return;
        const Font& font = TheFont();
        double xp = 0.0, pp = 0.0;
        for (int col = 0; col < glyph.width; ++col) {
            const uint32_t word = font.words[static_cast<size_t>(glyph.word[col])];
            if (word == 0) continue;
            for (int i = 0; i < kColumnSpan; ++i) {
                double p = 0.0;
                for (int r = 0; r < kRows; ++r)
                    if ((word >> r) & 1u) p += font.kernel[r][i];
                if (p == 0.0) continue;
                const int64_t at = start + kStepsPerColumn * col + i;
                if (at > step) continue;
                xp += p * b.levels[at % kLevelRing];
                pp += p * p;
            }
        }
        if (pp <= 0.0) return;
        const double fit = std::max(0.0, xp / pp);
        const bool fresh = b.fitEnd < 0 || step - b.fitEnd >= kMessageGapSteps + kColumnSpan;
        b.fitAmplitude = fresh ? fit : 0.7 * b.fitAmplitude + 0.3 * fit;
        b.fitEnd = end;
    }

    // Column `k` of phase `phi` in band `b` is complete at this step: its
    // emissions, then the readings that end at its end.
    void UpdatePhase(Band& b, int phi) {
        const Font& font = TheFont();
        PhaseTrack& t = b.phases[static_cast<size_t>(phi)];
        const int64_t first = step - (kColumnSpan - 1);
        double c[kRows];
        for (int r = 0; r < kRows; ++r) {
            double sum = 0.0;
            for (int i = 0; i < kPixelKernel; ++i)
                sum += b.levels[(first + 2 * r + i) % kLevelRing] * font.kernel[r][2 * r + i];
            c[r] = sum / b.amplitude;
        }
        // Log-likelihood of each word over the idle column, with the levels in
        // units of the band's signal amplitude.
        const double scale = kIndependence * b.amplitude * b.amplitude / (2.0 * b.spread * b.spread);
        const size_t nWords = font.words.size();
        float* e = &t.emission[static_cast<size_t>(t.columns % kMaxWidth) * nWords];
        for (size_t w = 0; w < nWords; ++w) {
            double s = 0.0;
            const auto& rows = font.wordRows[w];
            for (int i = 0; i < font.wordRowCount[w]; ++i) s += c[rows[static_cast<size_t>(i)]];
            e[w] = static_cast<float>(scale * (2.0 * s - font.quad[w]));
        }
        const int64_t k = ++t.columns;  // boundary after this column
        auto at = [](int64_t boundary) { return static_cast<size_t>(boundary % kHistory); };
        auto em = [&](int64_t column, int word) {
            return static_cast<double>(t.emission[static_cast<size_t>(column % kMaxWidth) * nWords + static_cast<size_t>(word)]);
        };
        // Boundary k: an idle column, or any glyph whose last column ends here.
        double bestValue = t.best[at(k - 1)] + e[0];
        int bestGlyph = -1, bestWidth = 1;
        for (size_t g = 0; g < font.glyphs.size(); ++g) {
            const Font::Glyph& glyph = font.glyphs[g];
            if (glyph.width > k) continue;
            double s = -kGlyphPenalty;
            for (int col = 0; col < glyph.width; ++col) s += em(k - glyph.width + col, glyph.word[col]);
            const double v = t.best[at(k - glyph.width)] + s;
            if (v > bestValue) bestValue = v, bestGlyph = static_cast<int>(g), bestWidth = glyph.width;
        }
        // The glyphs starting kMaxWidth columns back have all ended now.
        if (k >= kMaxWidth) {
            const int64_t start = k - kMaxWidth;
            float* scores = &t.scores[at(start) * font.glyphs.size()];
            for (size_t g = 0; g < font.glyphs.size(); ++g) {
                const Font::Glyph& glyph = font.glyphs[g];
                double s = 0.0;
                for (int col = 0; col < glyph.width; ++col) s += em(start + col, glyph.word[col]);
                scores[g] = static_cast<float>(s);
            }
        }
        // The phases are compared by the whole likelihood of their columns, the
        // part all readings of one phase share included: without it a phase whose
        // columns overlap where the signal is would count that energy twice.
        double energy = 0.0;
        for (int i = 0; i < kColumnSpan; ++i) {
            const double u = b.levels[(first + i) % kLevelRing] / b.amplitude;
            energy += u * u;
        }
        const double gain = bestValue - t.best[at(k - 1)] - scale * energy;
        t.best[at(k)] = bestValue;
        t.backGlyph[at(k)] = static_cast<int16_t>(bestGlyph);
        t.backWidth[at(k)] = static_cast<int8_t>(bestWidth);
        // Keep the numbers small: every boundary within reach moves together.
        if (bestValue > 1e6 || bestValue < -1e6)
            for (double& v : t.best) v -= bestValue;
        // How well this phase explains the last columns: its reading's gain over
        // them, a sliding sum, so phases updated at different steps compare fairly.
        float& slot = t.gains[static_cast<size_t>(k % kPhaseMemory)];
        t.quality += gain - slot;
        slot = static_cast<float>(gain);
    }

    float Confidence(const PhaseTrack& t, int64_t start, int glyph) const {
        // The glyph's evidence over idle columns and over every other glyph
        // starting at the same column. A wider one also covers columns that the
        // best reading gives to what follows: their evidence counts for this one.
        const Font& font = TheFont();
        const size_t n = font.glyphs.size();
        const float* scores = &t.scores[static_cast<size_t>(start % kHistory) * n];
        const int width = font.glyphs[static_cast<size_t>(glyph)].width;
        auto bestAt = [&](int64_t boundary) { return t.best[static_cast<size_t>(boundary % kHistory)]; };
        double other = -1e30;
        for (size_t g = 0; g < n; ++g) {
            if (static_cast<int>(g) == glyph) continue;
            const int w = font.glyphs[g].width;
            const double follow = w > width && start + w <= t.columns ? bestAt(start + w) - bestAt(start + width) : 0.0;
            other = std::max<double>(other, scores[g] - std::max(0.0, follow));
        }
        const double over = scores[glyph] - kGlyphPenalty;
        const double clearly = scores[glyph] - other;
        // Whether a character is there at all, from its evidence over idle
        // columns (noise rarely gives more than a few units), times how clearly
        // it is this character: one as likely as another still counts half.
        const double presence = 1.0 / (1.0 + std::exp(-(over - kPresenceMid) / kPresenceWidth));
        const double identity = 0.5 + 0.5 * (1.0 - std::exp(-std::max(0.0, clearly) / kIdentityScale));
        return static_cast<float>(presence * identity);
    }

    // The best phase's reading, traced back; glyphs old enough are put out.
    void Decide(int bandIndex, Band& b, int phi) {
        const Font& font = TheFont();
        const PhaseTrack& t = b.phases[static_cast<size_t>(phi)];
        const int64_t k = t.columns;
        // Column j of this phase starts at step phi + 28 j.
        auto stepOf = [&](int64_t boundary) { return phi + kStepsPerColumn * boundary; };
        if (k > 0 && t.backGlyph[k % kHistory] >= 0) {
            const int g = t.backGlyph[k % kHistory];
            FitAmplitude(b, font.glyphs[static_cast<size_t>(g)], stepOf(k - t.backWidth[k % kHistory]), stepOf(k));
        }
        std::vector<Decided>& out = decided_;
        out.clear();
        int64_t j = k;
        const int64_t oldest = std::max<int64_t>(0, k - kHistory + kMaxWidth + 1);
        while (j > oldest) {
            const size_t i = static_cast<size_t>(j % kHistory);
            const int width = t.backWidth[i];
            const int g = t.backGlyph[i];
            const int64_t start = j - width;
            if (g >= 0 && j <= k - kDecisionLag && stepOf(start) >= b.decidedEnd - kStepsPerColumn / 2 &&
                stepOf(start) >= kWarmUp)
                out.push_back({g, stepOf(start), stepOf(j), Confidence(t, start, g), b.amplitude});
            if (stepOf(start) < b.decidedEnd) break;
            j = start;
        }
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            b.decidedEnd = it->endStep;
            Accept(bandIndex, b, *it, font.glyphs[static_cast<size_t>(it->glyph)].ch);
        }
    }

    void Accept(int bandIndex, Band& b, const Decided& d, char ch) {
        ReadChar rc{ch, d.confidence, TimeOf(d.startStep)};
        const bool sure = d.confidence >= minConfidence;
        const bool open = !b.message.chars.empty();
        if (!open && !sure) {
            // Unsure characters are kept only when a message follows at once.
            if (d.startStep - b.preludeEnd > 3 * kStepsPerColumn) b.prelude.clear();
            if (b.prelude.empty()) b.preludeStart = d.startStep;
            b.prelude.push_back(rc);
            if (b.prelude.size() > 2) b.prelude.erase(b.prelude.begin()), b.preludeStart = d.startStep;
            b.preludeEnd = d.endStep;
            return;
        }
        if (!open) {
            b.message = HeardMessage{};
            b.message.channel = bandIndex;
            b.message.speedIndex = speedIndex;
            b.sure = 0;
            b.strength = 0.0;
            b.messageStart = d.startStep;
            if (d.startStep - b.preludeEnd <= 3 * kStepsPerColumn && !b.prelude.empty()) {
                for (const ReadChar& p : b.prelude) b.message.chars.push_back(p);
                b.messageStart = b.preludeStart;
            }
            b.prelude.clear();
        } else if (d.startStep - b.lastGlyphEnd >= 3 * kStepsPerColumn) {
            // Three idle columns or more: a space (four) with one taken by a neighbour.
            const float c = std::min(rc.confidence, b.message.chars.back().confidence);
            b.message.chars.push_back({' ', c, TimeOf(b.lastGlyphEnd)});
        }
        b.message.chars.push_back(rc);
        b.lastGlyphEnd = d.endStep;
        b.message.endTime = TimeOf(d.endStep - 1);
        if (sure) {
            ++b.sure;
            b.lastSureEnd = d.endStep;
            b.strength += d.amplitude;
        }
    }

    void EndMessage(int bandIndex, Band& b) {
        HeardMessage m = std::move(b.message);
        b.message = HeardMessage{};
        // Unsure characters after the last sure one are not part of it.
        while (!m.chars.empty() && (m.chars.back().confidence < minConfidence || m.chars.back().ch == ' '))
            m.chars.pop_back();
        if (b.sure < 2) return;
        m.finished = true;
        m.channel = bandIndex;
        m.endTime = TimeOf(b.lastSureEnd - 1);
        held.push_back(Held{std::move(m), b.messageStart, b.lastSureEnd, b.strength / b.sure});
    }

    // Held messages whose neighbours have finished too are reported, each
    // unless a stronger one elsewhere shows it is only that one's shadow.
    void Release() {
        if (held.empty()) return;
        std::vector<Span> open;
        for (int a = 0; a < kReaderBands; ++a) {
            const Band& b = bands[static_cast<size_t>(a)];
            if (!b.message.chars.empty() && b.sure > 0) open.push_back({a, b.messageStart, step, b.strength / b.sure});
        }
        std::vector<Held> keep;
        for (size_t i = 0; i < held.size(); ++i) {
            const Span me = Of(held[i]);
            bool shadow = false, wait = false;
            for (size_t j = 0; j < held.size(); ++j) shadow |= j != i && IsShadow(me, Of(held[j]));
            for (const Span& o : open) {
                shadow |= IsShadow(me, o);
                // A neighbour still reading at the same time may yet prove stronger;
                // wait for it, but not through a whole long contact.
                wait |= std::abs(o.band - me.band) <= 2 && o.startStep <= me.endStep && step - me.endStep < kHoldSteps;
            }
            if (shadow) continue;
            if (wait) {
                keep.push_back(std::move(held[i]));
                continue;
            }
            finished.push_back(std::move(held[i].message));
        }
        held = std::move(keep);
        std::stable_sort(finished.begin(), finished.end(),
                         [](const HeardMessage& x, const HeardMessage& y) { return x.StartTime() < y.StartTime(); });
    }

    static Span Of(const Held& h) { return {h.message.channel, h.startStep, h.endStep, h.strength}; }

    void Step(const float peaks[kReaderBands], UtcMs end) {
        if (speedIndex < 1 || speedIndex > 3) return;
        times[step % kTimeRing] = end;
        const int phi = static_cast<int>((step - (kColumnSpan - 1)) % kStepsPerColumn + kStepsPerColumn) % kStepsPerColumn;
        for (int a = 0; a < kReaderBands; ++a) {
            Band& b = bands[static_cast<size_t>(a)];
            UpdateNoise(b, peaks[a]);
            b.levels[step % kLevelRing] = static_cast<float>(b.level);
            if (step >= kColumnSpan - 1) {
                UpdatePhase(b, phi);
                // The phase whose neighbourhood explains the print best: the true
                // start of the columns may fall between two steps.
                int bestPhi = 0;
                double bestQ = -1e300;
                for (int p = 0; p < kPhases; ++p) {
                    auto q = [&](int i) { return b.phases[static_cast<size_t>((i + kPhases) % kPhases)].quality; };
                    const double v = q(p - 1) + 2.0 * q(p) + q(p + 1);
                    if (v > bestQ) bestQ = v, bestPhi = p;
                }
                // The reading changes only when the best phase has a new column.
                const int64_t columns = b.phases[static_cast<size_t>(bestPhi)].columns;
                if (bestPhi != b.decidedPhase || columns != b.decidedColumns) {
                    b.decidedPhase = bestPhi;
                    b.decidedColumns = columns;
                    Decide(a, b, bestPhi);
                }
            }
            // Everything ending before this has been decided; a character as wide as
            // the widest glyph may follow the gap.
            const int64_t decided = step - (kColumnSpan - 1) - (kDecisionLag + 1) * kStepsPerColumn;
            if (!b.message.chars.empty() && decided - b.lastSureEnd > kMessageGapSteps + kMaxWidth * kStepsPerColumn)
                EndMessage(a, b);
        }
        Release();
        ++step;
    }
};

Reader::Reader(float minConfidence) : impl_(std::make_unique<Impl>()) {
    impl_->minConfidence = minConfidence;
    impl_->ResetAll(1);
}
Reader::~Reader() = default;

void Reader::SetMinConfidence(float minConfidence) { impl_->minConfidence = minConfidence; }
float Reader::MinConfidence() const { return impl_->minConfidence; }

void Reader::Reset(int speedIndex) { impl_->ResetAll(speedIndex); }

void Reader::Step(const float peaks[kReaderBands], UtcMs end) { impl_->Step(peaks, end); }

std::vector<HeardMessage> Reader::TakeFinished() {
    std::vector<HeardMessage> out;
    out.swap(impl_->finished);
    return out;
}

std::vector<HeardMessage> Reader::Pending() const {
    // Each band's message still arriving, unless it is only a stronger
    // neighbour's print.
    std::vector<Span> open;
    for (int a = 0; a < kReaderBands; ++a) {
        const Band& b = impl_->bands[static_cast<size_t>(a)];
        if (b.sure > 0 && !b.message.chars.empty())
            open.push_back({a, b.messageStart, impl_->step, b.strength / b.sure});
    }
    std::vector<HeardMessage> out;
    for (const Span& me : open) {
        bool shadow = false;
        for (const Span& o : open) shadow |= IsShadow(me, o);
        if (shadow) continue;
        HeardMessage m = impl_->bands[static_cast<size_t>(me.band)].message;
        m.channel = me.band;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace rx
