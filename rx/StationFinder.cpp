#include "rx/StationFinder.h"

#include <algorithm>
#include <cmath>

#include "rx/Geometry.h"

namespace rx {
namespace {

// Averaging over about three glyph columns: a Hell signal is keyed about a
// third of the time, so a station needs a few columns to stand out.
constexpr float kSmoothing = 1.0f / (3 * kStepsPerColumn);
// An average this far over the floor is a tone: with about 20 independent looks
// in the average, noise alone reaches it about once in 10^5 entries.
constexpr double kThreshold = 2.0;
constexpr int kPeakReach = 2;  // a peak is the largest of 2 entries either side

int FftSizeOf(int speedIndex) { return kSpeedProfiles[speedIndex < 0 || speedIndex > 3 ? 1 : speedIndex].FftSize; }

}  // namespace

int FinderFirstEntry(int speedIndex) {
    return FirstEntry(FftSizeOf(speedIndex));
}

int FinderEntries(int speedIndex) { return kColumns * EntriesPerColumn(FftSizeOf(speedIndex)); }

void EntryPowers(int speedIndex, const float* data, float* power) {
    const int first = FinderFirstEntry(speedIndex), entries = FinderEntries(speedIndex);
    for (int e = 0; e < entries; ++e) {
        const int k = first + e;
        const float re = data[2 * k + 1], im = data[2 * k + 2];
        power[e] = re * re + im * im;
    }
}

StationFinder::StationFinder(int speedIndex)
    : firstEntry_(FinderFirstEntry(speedIndex)), entries_(FinderEntries(speedIndex)) {
    entryHz_ = kAnalysisRate / FftSizeOf(speedIndex);
    average_.assign(static_cast<size_t>(entries_), 0.0f);
}

std::vector<FoundTone> StationFinder::StepPower(const float* power) {
    for (int e = 0; e < entries_; ++e)
        average_[static_cast<size_t>(e)] += kSmoothing * (power[e] - average_[static_cast<size_t>(e)]);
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
