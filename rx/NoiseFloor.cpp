#include "rx/NoiseFloor.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

// Cycles a pixel in "3 Char/min" (16 samples at 86.13 Hz): 5.38 Hz a cycle.
constexpr int kCycles[4] = {-6, -4, 4, 6};
constexpr size_t kWindow = 1024;  // pixels remembered at each offset
constexpr int kEvery = 56;        // re-estimated every four glyph columns
constexpr long kQuick = 64;       // pixels estimated after each, to start soon
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

NoiseFloor::NoiseFloor(int pixelSamples) : cyclesScale_(std::max(1, pixelSamples / 16)) {}

void NoiseFloor::Pixel(const std::complex<float>* samples, int len) {
    if (len <= 0) return;
    if (len != turnsLen_) {
        turnsLen_ = len;
        turns_.resize(static_cast<size_t>(4 * len));
        for (int o = 0; o < 4; ++o)
            for (int n = 0; n < len; ++n)
                turns_[static_cast<size_t>(o * len + n)] =
                    std::polar(1.0f, static_cast<float>(-kTwoPi * kCycles[o] * cyclesScale_ * n / len));
    }
    for (size_t o = 0; o < 4; ++o) {
        const std::complex<float>* t = &turns_[o * static_cast<size_t>(len)];
        std::complex<float> sum{0, 0};
        for (int n = 0; n < len; ++n) sum += samples[n] * t[n];
        std::vector<float>& e = energies_[o];
        const float energy = std::norm(sum);
        if (e.size() < kWindow) {
            e.push_back(energy);
        } else {
            float& slot = e[static_cast<size_t>(pixels_ % static_cast<long>(kWindow))];
            leaving_[o].push_back(slot);
            slot = energy;
        }
        arriving_[o].push_back(energy);
    }
    ++pixels_;
    if (pixels_ <= kQuick || pixels_ % kEvery == 0) Estimate();
}

void NoiseFloor::Estimate() {
    // Each place's median over ln 2 (noise alone sums to an exponential
    // energy); few pixels yet, their mean.
    double est[4];
    for (size_t o = 0; o < 4; ++o) {
        // The window kept sorted too: between estimates a few energies come
        // and go, merged in and out in one pass over it.
        std::vector<float>& arriving = arriving_[o];
        std::vector<float>& leaving = leaving_[o];
        std::sort(arriving.begin(), arriving.end());
        std::sort(leaving.begin(), leaving.end());
        std::vector<float>& sorted = sorted_[o];
        scratch_.clear();
        size_t a = 0, l = 0;
        for (float x : sorted) {
            if (l < leaving.size() && x == leaving[l]) {
                ++l;
                continue;
            }
            while (a < arriving.size() && arriving[a] < x) scratch_.push_back(arriving[a++]);
            scratch_.push_back(x);
        }
        scratch_.insert(scratch_.end(), arriving.begin() + static_cast<long>(a), arriving.end());
        sorted.swap(scratch_);
        arriving.clear();
        leaving.clear();

        // The mean is taken before the ring first wraps, in arrival order.
        const std::vector<float>& e = energies_[o];
        if (e.size() < 16) {
            double s = 0;
            for (float x : e) s += x;
            est[o] = s / static_cast<double>(e.size());
            continue;
        }
        est[o] = sorted[sorted.size() / 2] / std::log(2.0);
    }
    std::sort(est, est + 4);
    sigma2_ = 0.5 * (est[0] + est[1]);
}

}  // namespace rx
