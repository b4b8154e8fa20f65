#include "rx/StationFinder.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

constexpr int kStepsPerColumn = 28;
// Averaging over about three glyph columns: a Hell signal is keyed about a
// third of the time, so a station needs a few columns to stand out.
constexpr float kSmoothing = 1.0f / (3 * kStepsPerColumn);
// An average this far over the floor is a tone: with about 20 independent looks
// in the average, noise alone reaches it about once in 10^5 entries.
constexpr double kThreshold = 2.0;
constexpr int kPeakReach = 2;  // a peak is the largest of 2 entries either side

}  // namespace

StationFinder::StationFinder(int speedIndex) {
    const int n = speedIndex == 3 ? 16384 : speedIndex == 2 ? 8192 : 4096;
    const int p = n / 4096;
    firstEntry_ = 519 * p + (p - 1);  // the waterfall's first entry, 700 Hz
    entries_ = 600 * p;
    entryHz_ = 5512.5 / n;
    average_.assign(static_cast<size_t>(entries_), 0.0f);
}

std::vector<FoundTone> StationFinder::Step(const float* data) {
    for (int e = 0; e < entries_; ++e) {
        const int k = firstEntry_ + e;
        const float re = data[2 * k + 1], im = data[2 * k + 2];
        average_[static_cast<size_t>(e)] += kSmoothing * (re * re + im * im - average_[static_cast<size_t>(e)]);
    }
    std::vector<FoundTone> found;
    if (++steps_ % kStepsPerColumn != 0) return found;
    sorted_ = average_;
    std::nth_element(sorted_.begin(), sorted_.begin() + entries_ / 2, sorted_.end());
    floor_ = sorted_[static_cast<size_t>(entries_ / 2)];
    // Until the average has filled, the floor is not yet known.
    if (steps_ < 2 * kStepsPerColumn || !(floor_ > 0)) return found;
    for (int e = kPeakReach; e < entries_ - kPeakReach; ++e) {
        const float v = average_[static_cast<size_t>(e)];
        if (v < kThreshold * floor_) continue;
        bool peak = true;
        for (int d = -kPeakReach; d <= kPeakReach && peak; ++d)
            if (d != 0) peak = d < 0 ? v > average_[static_cast<size_t>(e + d)] : v >= average_[static_cast<size_t>(e + d)];
        if (!peak) continue;
        // The parabola through the peak and its neighbours, in log power.
        const double a = std::log(std::max(average_[static_cast<size_t>(e - 1)], 1e-30f));
        const double b = std::log(v);
        const double c = std::log(std::max(average_[static_cast<size_t>(e + 1)], 1e-30f));
        const double denom = a - 2 * b + c;
        const double offset = denom < 0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0;
        found.push_back({(firstEntry_ + e + offset) * entryHz_, v / floor_});
    }
    return found;
}

double StationFinder::LevelAt(double hz) const {
    const int e = static_cast<int>(std::lround(hz / entryHz_)) - firstEntry_;
    if (e < 0 || e >= entries_ || !(floor_ > 0)) return 0;
    return average_[static_cast<size_t>(e)] / floor_;
}

}  // namespace rx
