#include "rx/PixelLikelihood.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

// Natural log units a chunk's pixels judged apart pay against added up.
constexpr double kApartCost = 4.0;
// A stroke is also added up with its phase turned a sixteenth of a cycle a
// pixel either way (a tone a little off frequency, as a drifting one is
// between the frequency loop's steps: 0.08 Hz in "0.75 Char/min"), at this
// many natural log units.
constexpr double kTurnCycles = 1.0 / 16;
constexpr double kTurnCost = 1.0;
constexpr double kTwoPi = 6.283185307179586;

// ln I0 of a stroke chunk's sum, the likeliest of its phase not turning and
// turning either way along it (less kTurnCost): `size` is the magnitude of
// the sum, `turnedSize` the larger of the sums turned up and down.
double ChunkBessel(double k, double size, double turnedSize, int len) {
    const double straight = k * size;
    const double most = len > 1 ? k * turnedSize : 0.0;
    // ln I0 grows by less than its argument does (its slope I1/I0 is below
    // 1): a turned sum has to stand out by more than its cost to win.
    if (most - straight <= kTurnCost) return LogBesselI0(straight);
    return std::max(LogBesselI0(straight), LogBesselI0(most) - kTurnCost);
}

// A stroke of n keyed rows split into chunks of at most `coherent`, as evenly
// as possible: 5 with 4 gives 3 + 2.
template <typename F>
void ForEachChunk(uint32_t word, int coherent, F&& f) {
    int r = 0;
    while (r < kGlyphRows) {
        if (!((word >> r) & 1u)) {
            ++r;
            continue;
        }
        int end = r;
        while (end < kGlyphRows && ((word >> end) & 1u)) ++end;
        const int run = end - r;
        const int pieces = (run + coherent - 1) / coherent;
        int from = r;
        for (int k = 0; k < pieces; ++k) {
            const int len = run / pieces + (k < run % pieces ? 1 : 0);
            f(from, len);
            from += len;
        }
        r = end;
    }
}

}  // namespace

double LogBesselI0(double x) {
    // Abramowitz and Stegun 9.8.1 and 9.8.2.
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 +
                                                                                      t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    const double p = 0.39894228 + t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 +
                     t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
    return x + std::log(p / std::sqrt(x));
}

PixelLikelihood::PixelLikelihood(const std::vector<uint32_t>& words, int coherent) : coherent_(coherent) {
    wordFirst_.push_back(0);
    for (uint32_t w : words) {
        ForEachChunk(w, coherent_, [&](int from, int len) { chunkEntries_.push_back(from * 4 + (len - 1)); });
        wordFirst_.push_back(static_cast<int>(chunkEntries_.size()));
    }
}

void PixelLikelihood::Chunks::Add(std::complex<float> pixel, int coherent) {
    // Each of the last `coherent` pixels starts a chunk; the new one extends
    // them all, in the order a chunk's pixels are summed one by one.
    const std::complex<double> step = std::polar(1.0, kTwoPi * kTurnCycles);
    const long q = pixels;
    open[q % 4] = {};
    open[q % 4].turn = 1;
    const std::complex<double> z(pixel);
    for (long p = std::max(0L, q - coherent + 1); p <= q; ++p) {
        Open& o = open[p % 4];
        o.sum += z;
        o.turned[0] += z * o.turn;
        o.turned[1] += z * std::conj(o.turn);
        o.turn *= step;
        const int len = static_cast<int>(q - p) + 1;
        Sizes& done = sizes[p & (kRing - 1)][len - 1];
        done.size = std::abs(o.sum);
        done.turned = len > 1 ? std::sqrt(std::max(std::norm(o.turned[0]), std::norm(o.turned[1]))) : 0.0;
    }
    ++pixels;
}

void PixelLikelihood::Push(std::complex<float> pixel) { chunks_.Add(pixel, coherent_); }

void PixelLikelihood::Score(const std::complex<float>* column, double amplitude, double sigma2,
                            std::vector<float>& out) const {
    Chunks c;
    for (int r = 0; r < kGlyphRows; ++r) c.Add(column[r], coherent_);
    ScoreSizes(c, amplitude, sigma2, out);
}

void PixelLikelihood::ScoreLast(double amplitude, double sigma2, std::vector<float>& out) const {
    ScoreSizes(chunks_, amplitude, sigma2, out);
}

void PixelLikelihood::ScoreSizes(const Chunks& c, double amplitude, double sigma2, std::vector<float>& out) const {
    // Every chunk (first row, length 1..coherent) scored once, row 0 the
    // oldest of the last kGlyphRows pixels.
    double table[kGlyphRows * 4];
    const double k = 2.0 * amplitude / sigma2;
    const double perPixel = amplitude * amplitude / sigma2;
    const long first = c.pixels - kGlyphRows;
    for (int from = 0; from < kGlyphRows; ++from) {
        const Chunks::Sizes* sizes = c.sizes[(first + from) & (Chunks::kRing - 1)];
        for (int len = 1; len <= coherent_; ++len) {
            table[from * 4 + len - 1] = from + len > kGlyphRows ? 0
                : ChunkBessel(k, sizes[len - 1].size, sizes[len - 1].turned, len) - len * perPixel;
        }
    }
    // A stroke added up is judged as its pixels apart too, whichever is
    // likelier: with the tone's frequency a third of a hertz off, a sum over
    // four 0.74 s pixels nearly cancels, and a strong stroke would be taken
    // for none. Apart pays kApartCost, so that noise, which the choice of
    // the two would otherwise favour, is not read as strokes.
    for (int from = kGlyphRows - 1; from >= 0; --from) {
        double apart = table[from * 4] - kApartCost;
        for (int len = 2; len <= coherent_ && from + len <= kGlyphRows; ++len) {
            apart += table[(from + len - 1) * 4];
            table[from * 4 + len - 1] = std::max(table[from * 4 + len - 1], apart);
        }
    }
    out.resize(wordFirst_.size() - 1);
    for (size_t w = 0; w + 1 < wordFirst_.size(); ++w) {
        double s = 0;
        for (int i = wordFirst_[w]; i < wordFirst_[w + 1]; ++i) s += table[chunkEntries_[static_cast<size_t>(i)]];
        out[w] = static_cast<float>(s);
    }
}

double PixelLikelihood::WordScore(uint32_t word, const std::complex<float>* column, double amplitude, double sigma2,
                                  int coherent) {
    double s = 0;
    ForEachChunk(word, coherent, [&](int from, int len) {
        std::complex<double> sum = 0, turned[2] = {0, 0};
        double apart = -kApartCost;
        for (int r = from; r < from + len; ++r) {
            const std::complex<double> z(column[r]);
            sum += z;
            turned[0] += z * std::polar(1.0, kTwoPi * kTurnCycles * (r - from));
            turned[1] += z * std::polar(1.0, -kTwoPi * kTurnCycles * (r - from));
            apart += LogBesselI0(2.0 * amplitude * std::abs(z) / sigma2) - amplitude * amplitude / sigma2;
        }
        const double turnedSize = std::sqrt(std::max(std::norm(turned[0]), std::norm(turned[1])));
        s += std::max(ChunkBessel(2.0 * amplitude / sigma2, std::abs(sum), turnedSize, len) -
                          len * amplitude * amplitude / sigma2,
                      apart);
    });
    return s;
}

}  // namespace rx
