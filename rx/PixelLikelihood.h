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

    // The same for a column that slides a pixel at a time: Push() each pixel
    // as it arrives, and once kGlyphRows are in, ScoreLast() scores the last
    // kGlyphRows of them exactly as Score() would. A chunk's sums are made
    // once, not once for every column it lies in.
    void Push(std::complex<float> pixel);
    void ScoreLast(double amplitude, double sigma2, std::vector<float>& out) const;

    // The score of one word (the reference the tests compare with).
    static double WordScore(uint32_t word, const std::complex<float>* column, double amplitude, double sigma2,
                            int coherent);

private:
    // The magnitudes of the chunks (a start, a length) of the last pixels.
    struct Chunks {
        static constexpr int kRing = 16;  // starts kept, a power of two: a column's and more
        struct Sizes {
            double size = 0;    // |sum|
            double turned = 0;  // the larger of |sum turned| up and down
        };
        struct Open {
            std::complex<double> sum, turned[2], turn;
        };
        void Add(std::complex<float> pixel, int coherent);
        Sizes sizes[kRing][4];  // by start pixel, then length - 1
        Open open[4];           // the chunks still growing, by start pixel
        long pixels = 0;
    };
    void ScoreSizes(const Chunks& c, double amplitude, double sigma2, std::vector<float>& out) const;

    int coherent_;
    std::vector<int> chunkEntries_;  // every word's chunks as indices into a row of 14 x 4 entries
    std::vector<int> wordFirst_;     // where each word's chunks start, and the end
    Chunks chunks_;
};

}  // namespace rx
