#pragma once
// One station's channel: the audio at the sound rate mixed down from the
// station's tone, summed in blocks of 128 samples (86 Hz, whose nulls fall on
// every alias of the passband), and summed again over exactly one Hell pixel at the pixel
// boundaries a timing loop follows from the energy on either side of them.
// The caller tracks the tone (Retune) from the pixels' phase steps.
// No threads, no clock: fed the samples of each analysis step.
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "rx/Geometry.h"

namespace rx {

using Cplx = std::complex<float>;

class HellChannel {
public:
    // Samples summed into one: 86.13 Hz, 16 a pixel in "3 Char/min".
    static constexpr int kDecimation = 128;
    static constexpr double kChannelRate = kSampleRate;  // what it is fed at

    // `toneHz` the station's tone; `pixelSamples` one pixel in samples at
    // kChannelRate (2048, 4096, 8192 for speed modes 1 to 3).
    HellChannel(double toneHz, int pixelSamples);

    // The next samples; pixels completed by them are appended to
    // `pixels` (their values; Pixels() counts them all), and when asked, the
    // 86 Hz samples to `mixed` and where each pixel ended (the index of the
    // 86 Hz sample after it) to `ends`.
    void Feed(const int32_t* samples, int count, std::vector<Cplx>& pixels, std::vector<Cplx>* mixed = nullptr,
              std::vector<int64_t>* ends = nullptr);

    // Nudges the tone by `hz` (the frequency loop; also a caller's correction).
    void Retune(double hz);
    double ToneHz() const { return toneHz_; }
    // The pixel length the timing loop holds, in 86 Hz samples (16, 32, 64 when
    // the sound card's clock is exact).
    double PixelLength() const { return pixelLen_; }
    int64_t Pixels() const { return pixelCount_; }
    // Timing loop gain: higher while acquiring, lower once locked.
    void SetTimingGain(double g) { timingGain_ = g; }

private:
    void Decimated(Cplx y, std::vector<Cplx>& pixels, std::vector<int64_t>* ends);
    void BuildTurns();

    double toneHz_;
    double nominalLen_;
    double pixelLen_;
    double timingGain_ = 0.02;
    double phase_ = 0, phaseStep_ = 0;  // mixer, radians per input sample
    // The mixer's turns over one block from its start, for phaseStep_ == turnsStep_.
    std::array<double, kDecimation> turnRe_{}, turnIm_{};
    double turnsStep_ = -1;
    std::complex<double> blockTurn_{1, 0};  // one whole block's turn
    int blocksTurned_ = 0;
    Cplx acc_{0, 0};
    int accCount_ = 0;
    // The 86 Hz samples, a ring long enough for two pixels and the gate.
    std::vector<Cplx> ring_;
    int64_t m_ = 0;             // 86 Hz samples so far
    double nextBoundary_;       // 86 Hz sample index where the current pixel ends
    int64_t pixelCount_ = 0;
    // Timing error accumulated over a column of pixels.
    double errSum_ = 0, errNorm_ = 0;
    int errCount_ = 0;
};

// The channel's 86 Hz samples, each mixed at the tone `toneHz[k]`, mixed
// again as if at `hz0 + slope * k` (k counting samples): the phase the two
// mixers part by is turned back, sample by sample.
std::vector<Cplx> MixAgain(const std::vector<Cplx>& mixed, const std::vector<double>& toneHz, double hz0,
                           double slope);

}  // namespace rx
