#include "rx/PixelGrid.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

using Cplx = std::complex<float>;

// Sender's clock against ours, in steps fine enough that a message of a
// hundred glyph columns folds within a sixteenth of a pixel of the best.
constexpr double kMaxRate = 0.001;
constexpr double kRateStep = 0.0001;
// Most sound cards keep within this: the best fold within it is tried too,
// since over a short or weak message a far rate can fit a little better by chance.
constexpr double kNearRate = 0.0002;

// Prefix sums, so that any one-pixel sum is a difference.
std::vector<std::complex<double>> Prefix(const std::vector<Cplx>& samples) {
    std::vector<std::complex<double>> p(samples.size() + 1);
    for (size_t i = 0; i < samples.size(); ++i) p[i + 1] = p[i] + std::complex<double>(samples[i]);
    return p;
}

}  // namespace

std::vector<PixelGrid> FitPixelGrids(const std::vector<Cplx>& samples, int len) {
    const int64_t n = static_cast<int64_t>(samples.size());
    if (len < 2 || n < 4 * len) return {};
    const std::vector<std::complex<double>> p = Prefix(samples);
    std::vector<double> energy(static_cast<size_t>(n + 1), 0.0);
    for (int64_t x = len; x <= n; ++x) energy[static_cast<size_t>(x)] = std::norm(p[static_cast<size_t>(x)] - p[static_cast<size_t>(x - len)]);
    // Less the mean over the pixel around each sample: what is left is how
    // the energy changes within a pixel, where the boundaries show. Folded
    // at a wrong rate, the message's rise and fall (words and spaces) would
    // otherwise fold into peaks of their own.
    std::vector<double> level(static_cast<size_t>(n + 2), 0.0);
    for (int64_t x = 0; x <= n; ++x) level[static_cast<size_t>(x + 1)] = level[static_cast<size_t>(x)] + energy[static_cast<size_t>(x)];
    std::vector<double> change(static_cast<size_t>(n + 1), 0.0);
    for (int64_t x = len + len / 2; x + len / 2 <= n; ++x)
        change[static_cast<size_t>(x)] = energy[static_cast<size_t>(x)] -
            (level[static_cast<size_t>(x + len / 2)] - level[static_cast<size_t>(x - len / 2)]) / len;

    // A stroke's first and last pixels, their sums ending a fraction f of a
    // pixel past its edges, hold f and 1 - f of its energy; pixels inside
    // it hold all of it whatever the offset. Less the mean, so that the
    // fold's level does not count.
    std::vector<double> shape(static_cast<size_t>(len));
    double mean = 0;
    for (int x = 0; x < len; ++x) {
        const double f = static_cast<double>(x) / len;
        shape[static_cast<size_t>(x)] = f * f + (1 - f) * (1 - f);
        mean += shape[static_cast<size_t>(x)] / len;
    }
    for (double& s : shape) s -= mean;

    // Folded about the span's middle, so that a rate a little off blurs
    // both ends alike rather than moving the middle.
    const double middle = static_cast<double>(n / 2);
    const double turns = std::ceil(middle / len + 2) * len;
    std::vector<PixelGrid> grids;
    PixelGrid best, near;
    std::vector<double> fold(static_cast<size_t>(len)), c(static_cast<size_t>(len));
    const int rates = static_cast<int>(std::lround(kMaxRate / kRateStep));
    for (int k = -rates; k <= rates; ++k) {
        const double rate = k * kRateStep;
        // Boundaries of a clock off by `rate` fall at x = middle + (phase + j len) (1 + rate).
        // Walked sample by sample (a remainder a sample cost as much as the
        // rest of the second reading).
        std::fill(fold.begin(), fold.end(), 0.0);
        const double dv = 1.0 / (1 + rate);
        double folded = std::fmod((static_cast<double>(len) - middle) * dv + turns, static_cast<double>(len));
        for (int64_t x = len; x <= n; ++x) {
            int at = static_cast<int>(folded + 0.5);
            if (at == len) at = 0;
            fold[static_cast<size_t>(at)] += change[static_cast<size_t>(x)];
            folded += dv;
            if (folded >= len) folded -= len;
        }
        std::fill(c.begin(), c.end(), 0.0);
        for (int q = 0; q < len; ++q)
            for (int b = 0; b < len; ++b)
                c[static_cast<size_t>(q)] += fold[static_cast<size_t>(b)] * shape[static_cast<size_t>((b - q + len) % len)];
        const int at = static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
        const double mid = c[static_cast<size_t>(at)];
        const bool isNear = std::abs(rate) <= kNearRate + 1e-12;
        if (!(mid > best.fit) && !(isNear && mid > near.fit)) continue;
        // The peak between samples, by a parabola through its neighbours.
        const double l = c[static_cast<size_t>((at + len - 1) % len)];
        const double r = c[static_cast<size_t>((at + 1) % len)];
        const double curve = l - 2 * mid + r;
        const double phase = at + (curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0);
        const double length = len * (1 + rate);
        // The first boundary a whole pixel after the span's start.
        double first = std::fmod(middle + phase * (1 + rate), length);
        while (first < len - 0.5) first += length;
        const PixelGrid g{first, length, mid};
        if (mid > best.fit) best = g;
        if (isNear && mid > near.fit) near = g;
    }
    if (best.fit > 0) grids.push_back(best);
    if (near.fit > 0 && near.length != best.length) grids.push_back(near);
    return grids;
}

std::vector<Cplx> PixelsOnGrid(const std::vector<Cplx>& samples, int len, const PixelGrid& grid,
                               std::vector<int64_t>& ends) {
    const std::vector<std::complex<double>> p = Prefix(samples);
    const int64_t n = static_cast<int64_t>(samples.size());
    std::vector<Cplx> pixels;
    ends.clear();
    for (double e = grid.firstEnd;; e += grid.length) {
        const int64_t end = static_cast<int64_t>(std::llround(e));
        if (end > n) break;
        if (end < len) continue;
        pixels.push_back(Cplx(p[static_cast<size_t>(end)] - p[static_cast<size_t>(end - len)]));
        ends.push_back(end);
    }
    return pixels;
}

}  // namespace rx
