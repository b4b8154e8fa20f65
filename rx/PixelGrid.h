#pragma once
// Pixel boundaries found afresh over a whole message. A keyed stroke's edges
// fall on pixel boundaries, so the energy of the one-pixel sums ending at
// each sample, folded modulo the pixel length, peaks where the boundaries
// are; folded as a sender's clock off by each rate up to 1000 ppm would place
// them, the best fold gives the boundaries and the clock together. Over a
// whole message this places them better than a running loop can while the
// message begins. No state: a function of the samples.
#include <complex>
#include <cstdint>
#include <vector>

namespace rx {

struct PixelGrid {
    double firstEnd = 0;  // where the first pixel ends, in samples from the span's start
    double length = 0;    // one pixel, in samples
    double fit = 0;       // how well the boundaries stand out (0: not at all)
};

// The grids that fit the channel's 86 Hz `samples` best, pixels of nominally
// `len` samples: the best of all, then the best of a clock off by no more
// than 200 ppm when that is another. None when there is nothing to time by
// (silence, an unkeyed tone).
std::vector<PixelGrid> FitPixelGrids(const std::vector<std::complex<float>>& samples, int len);

// The sums over exactly one pixel of the grid, for the pixels lying whole
// within `samples`, and the sample each ends at (exclusive) in `ends`.
std::vector<std::complex<float>> PixelsOnGrid(const std::vector<std::complex<float>>& samples, int len,
                                              const PixelGrid& grid, std::vector<int64_t>& ends);

}  // namespace rx
