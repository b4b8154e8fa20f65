#include "rx/HellChannel.h"

#include <algorithm>
#include <cmath>

#include "rx/Geometry.h"
#include "rx/Vectors.h"

namespace rx {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kRows = 14;        // the timing and frequency loops act once a glyph column
// The sound card's clock may be off by this much; the pixel length stays within it.
constexpr double kMaxClockError = 0.002;
constexpr int kBlocksPerExactTurn = 64;

}  // namespace

HellChannel::HellChannel(double toneHz, int pixelSamples)
    : toneHz_(toneHz),
      nominalLen_(static_cast<double>(pixelSamples) / kDecimation),
      pixelLen_(nominalLen_),
      ring_(static_cast<size_t>(4 * pixelSamples / kDecimation + 8)),
      nextBoundary_(nominalLen_) {
    phaseStep_ = kTwoPi * toneHz_ / kChannelRate;
}

void HellChannel::Retune(double hz) {
    toneHz_ += hz;
    phaseStep_ = kTwoPi * toneHz_ / kChannelRate;
}

void HellChannel::Feed(const int32_t* samples, int count, std::vector<Cplx>& pixels, std::vector<Cplx>* mixed,
                       std::vector<int64_t>* ends) {
    // The mixer's phase is kept in double and reduced once a block, so that
    // hours of audio lose no precision; within a block a rotator turns it.
    const std::complex<double> step = std::polar(1.0, -phaseStep_);
    std::complex<double> rot = std::polar(1.0, -(phase_ + phaseStep_ * accCount_));
    for (int i = 0; i < count;) {
        const bool whole = accCount_ == 0 && count - i >= kDecimation;
        if (whole) {
            // A whole block: the samples against the block's turns from its
            // start, then turned once by the start's phase. Independent sums
            // instead of a rotator's serial chain: the mixer is most of a
            // station's cost.
            if (turnsStep_ != phaseStep_) BuildTurns();
            // Four sums of every fourth sample, two to a vector register.
            D2 re01{0, 0}, re23{0, 0}, im01{0, 0}, im23{0, 0};
            const int32_t* x = samples + i;
            for (int j = 0; j < kDecimation; j += 4) {
                // Built element by element, the compiler converts two at once.
                const D2 x01 = {static_cast<double>(x[j]), static_cast<double>(x[j + 1])};
                const D2 x23 = {static_cast<double>(x[j + 2]), static_cast<double>(x[j + 3])};
                re01 += x01 * Load<D2>(&turnRe_[static_cast<size_t>(j)]);
                re23 += x23 * Load<D2>(&turnRe_[static_cast<size_t>(j + 2)]);
                im01 += x01 * Load<D2>(&turnIm_[static_cast<size_t>(j)]);
                im23 += x23 * Load<D2>(&turnIm_[static_cast<size_t>(j + 2)]);
            }
            const std::complex<double> sum = rot * std::complex<double>((re01[0] + re01[1]) + (re23[0] + re23[1]),
                                                                        (im01[0] + im01[1]) + (im23[0] + im23[1]));
            acc_ = Cplx(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
            i += kDecimation;
            accCount_ = kDecimation;
        } else {
            const double x = samples[i++];
            acc_ += Cplx(static_cast<float>(x * rot.real()), static_cast<float>(x * rot.imag()));
            rot *= step;
            ++accCount_;
        }
        if (accCount_ == kDecimation) {
            phase_ += phaseStep_ * kDecimation;
            phase_ -= kTwoPi * std::floor(phase_ / kTwoPi);
            // The next block's rotator from this one's, exact again from the
            // phase every so often (a sine and cosine a block cost as much
            // as the mixing).
            if (whole && ++blocksTurned_ < kBlocksPerExactTurn) {
                rot *= blockTurn_;
            } else {
                rot = std::polar(1.0, -phase_);
                blocksTurned_ = 0;
            }
            const Cplx y = acc_ * (1.0f / 65536.0f);  // the scale of pair-averaged samples
            if (mixed) mixed->push_back(y);
            Decimated(y, pixels, ends);
            acc_ = {0, 0};
            accCount_ = 0;
        }
    }
}

void HellChannel::BuildTurns() {
    for (int j = 0; j < kDecimation; ++j) {
        turnRe_[static_cast<size_t>(j)] = std::cos(phaseStep_ * j);
        turnIm_[static_cast<size_t>(j)] = -std::sin(phaseStep_ * j);
    }
    blockTurn_ = std::polar(1.0, -phaseStep_ * kDecimation);
    turnsStep_ = phaseStep_;
}

void HellChannel::Decimated(Cplx y, std::vector<Cplx>& pixels, std::vector<int64_t>* ends) {
    const int64_t size = static_cast<int64_t>(ring_.size());
    ring_[static_cast<size_t>(m_ % size)] = y;
    ++m_;
    const int len = static_cast<int>(std::lround(pixelLen_));
    const int gate = std::max(1, len / 8);
    // The pixel ending at sample e (exclusive) is ready once the late gate's
    // samples are in.
    const int64_t e = static_cast<int64_t>(std::llround(nextBoundary_));
    if (m_ < e + gate) return;
    // Before the first sample nothing was heard: the first pixels' early
    // windows reach there.
    auto sum = [&](int64_t from, int64_t to) {
        Cplx s{0, 0};
        for (int64_t k = std::max<int64_t>({from, m_ - size, 0}); k < to; ++k) s += ring_[static_cast<size_t>(k % size)];
        return s;
    };
    const Cplx z = sum(e - len, e);
    const Cplx early = sum(e - len - gate, e - gate);
    const Cplx late = sum(e - len + gate, e + gate);
    pixels.push_back(z);
    if (ends) ends->push_back(e);
    ++pixelCount_;

    // Timing: more energy in the late window means the pixels end later.
    errSum_ += std::norm(late) - std::norm(early);
    errNorm_ += std::norm(late) + std::norm(early);
    nextBoundary_ += pixelLen_;
    if (++errCount_ == kRows) {
        if (errNorm_ > 0) {
            const double u = errSum_ / errNorm_;
            nextBoundary_ += timingGain_ * 15.0 * u * pixelLen_;
            pixelLen_ += timingGain_ * 10.0 * u * pixelLen_;
            pixelLen_ = std::clamp(pixelLen_, nominalLen_ * (1 - kMaxClockError), nominalLen_ * (1 + kMaxClockError));
        }
        errSum_ = errNorm_ = 0;
        errCount_ = 0;
    }
}

std::vector<Cplx> MixAgain(const std::vector<Cplx>& mixed, const std::vector<double>& toneHz, double hz0,
                           double slope) {
    // A sample sums a block mixed at its own tone: the mixers part by half
    // the block's difference to its middle.
    const double block = kTwoPi * HellChannel::kDecimation / HellChannel::kChannelRate;
    std::vector<Cplx> out(mixed.size());
    double turn = 0;
    for (size_t k = 0; k < mixed.size(); ++k) {
        const double apart = block * (toneHz[k] - (hz0 + slope * static_cast<double>(k)));
        out[k] = mixed[k] * std::polar(1.0f, static_cast<float>(turn + 0.5 * apart));
        turn += apart;
        turn -= kTwoPi * std::floor(turn / kTwoPi);
    }
    return out;
}

}  // namespace rx
