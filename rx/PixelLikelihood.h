#pragma once
// How well a glyph column of 14 received pixels fits each column word of the
// font, in natural log-likelihood units against noise alone. A keyed pixel's
// value is the tone (amplitude a, unknown phase) plus complex Gaussian noise
// of variance sigma2; an unkeyed one is noise alone. The transmitted tone is
// phase-continuous along a stroke, so up to `coherent` keyed pixels of one
// stroke are added before their magnitude is judged:
//   ln I0(2 a |sum z| / sigma2) - n a^2 / sigma2   for a chunk of n pixels,
// or, if higher, the same with the phase turned a sixteenth of a cycle a
// pixel either way (less 1), or the sum of its pixels' own scores (less 4):
// a tone off frequency turns the phase along a stroke.
#include <complex>
#include <cstdint>
#include <vector>

namespace rx {

inline constexpr int kGlyphRows = 14;

// ln I0(x), x >= 0, within 1e-6 of the true value.
double LogBesselI0(double x);

class PixelLikelihood {
public:
    // The distinct column words to score; `coherent` 1..4.
    PixelLikelihood(const std::vector<uint32_t>& words, int coherent);

    // The score of every word for one column (rows bottom first), into `out`
    // (one entry per word, in the order given).
    void Score(const std::complex<float>* column, double amplitude, double sigma2, std::vector<float>& out) const;

    // The score of one word (the reference the tests compare with).
    static double WordScore(uint32_t word, const std::complex<float>* column, double amplitude, double sigma2,
                            int coherent);

private:
    int coherent_;
    std::vector<std::vector<int>> wordChunks_;  // indices into the chunk table, a row of 14 x 4 entries
};

}  // namespace rx
