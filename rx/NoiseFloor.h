#pragma once
// The noise in one of a station's pixels, measured beside its tone: each
// pixel's channel samples are also summed at four frequencies a whole number
// of cycles a pixel away (about 21.5 and 32.3 Hz either side), where the
// station's own tone, keyed or steady, adds up to nearly nothing. Measured on
// the tone itself, the keyed pixels of a message lift any quantile of the
// energies (a third of them keyed put the noise 1.5 dB high, and the reader
// lost as much). Of the four places, the quieter two count: a neighbour may
// sit on the others.
#include <array>
#include <complex>
#include <vector>

namespace rx {

class NoiseFloor {
public:
    // `pixelSamples` one pixel in the channel's samples (16, 32, 64 for speed
    // modes 1 to 3); the offsets are the same in hertz in every mode.
    explicit NoiseFloor(int pixelSamples);

    // One pixel's channel samples, `len` of them (the timing loop may make a
    // pixel a sample longer or shorter).
    void Pixel(const std::complex<float>* samples, int len);
    // The noise power of one pixel's sum; 0 before the first pixel.
    double Sigma2() const { return sigma2_; }

private:
    void Estimate();

    int cyclesScale_;
    int turnsLen_ = 0;
    std::vector<std::complex<float>> turns_;  // the four offsets' turns over one pixel
    std::array<std::vector<float>, 4> energies_;  // the last pixels' energies, a ring once full
    std::array<std::vector<float>, 4> sorted_;    // the same, in order, as of the last estimate
    std::array<std::vector<float>, 4> arriving_, leaving_;  // since then
    std::vector<float> scratch_;
    long pixels_ = 0;
    double sigma2_ = 0;
};

}  // namespace rx
