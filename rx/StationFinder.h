#pragma once
// Finds slow-Hell stations anywhere in the passband from the transform the
// analysis computes anyway: each entry's power averaged over about three glyph
// columns, against the median of all entries (the noise floor). Once a glyph
// column it reports the peaks standing clear of the floor, with their level,
// frequency (interpolated between entries) and level over the floor.
#include <vector>

namespace rx {

// Analysis steps a glyph column: a step is a quarter of the transform, a pixel
// half of it, and a column 14 pixels.
inline constexpr int kStepsPerColumn = 28;

struct FoundTone {
    double hz = 0;
    double level = 0;  // power over the noise floor, as a ratio
};

// The waterfall's transform entries (700..1507 Hz) in speed mode 1..3: the
// first (0-based) and how many.
int FinderFirstEntry(int speedIndex);
int FinderEntries(int speedIndex);
// The power (re^2 + im^2) of those entries of a 1-based transform.
void EntryPowers(int speedIndex, const float* fftData, float* power);

class StationFinder {
public:
    // Speed mode 1..3: the transform's size sets the entries 700..1507 Hz.
    explicit StationFinder(int speedIndex);

    // One analysis step: its entries' power as EntryPowers gives it; returns
    // the tones standing out, once a glyph column.
    std::vector<FoundTone> StepPower(const float* power);

    // The level over the floor at `hz` now (the average, no peak needed).
    double LevelAt(double hz) const;
    double EntryHz() const { return entryHz_; }

private:
    int firstEntry_, entries_;
    double entryHz_;
    int steps_ = 0;
    double floor_ = 0;
    std::vector<float> average_;
    std::vector<float> sorted_;
};

}  // namespace rx
