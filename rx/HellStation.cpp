#include "rx/HellStation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "rx/Geometry.h"

namespace rx {
namespace {

constexpr int kNoisePixels = 1024;
constexpr int kLookAhead = 6 * kGlyphRows;  // pixels: about a character   // pixel energies the noise is estimated from
constexpr double kNoiseQuantile = 0.2;
constexpr double kFreqGain = 0.3;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

HellStation::HellStation(double toneHz, int speedIndex, float minConfidence, const ReaderTuning& tuning)
    : speedIndex_(speedIndex),
      tuning_(tuning),
      channel_(toneHz, 1024 << (speedIndex - 1)),
      likelihood_(GlyphDecoder::Words(), tuning.coherent) {
    for (int g = 0; g < kGlyphRows; ++g) {
        decoders_.push_back(std::make_unique<GlyphDecoder>(tuning.glyphCost));
        builders_.emplace_back(tuning.gapColumns, tuning.minMessageScore, minConfidence);
    }
}

void HellStation::SetMinConfidence(float c) {
    for (MessageBuilder& b : builders_) b.SetMinConfidence(c);
}

bool HellStation::HasOpenMessage() const {
    if (!candidates_.empty()) return true;
    for (const MessageBuilder& b : builders_)
        if (b.Open()) return true;
    return false;
}

void HellStation::Feed(const int32_t* samples, int count, UtcMs end) {
    fresh_.clear();
    channel_.Feed(samples, count, fresh_);
    for (Cplx z : fresh_) Arrived(z);
    ++steps_;
    stepEnds_.push_back(end);
    stepPixels_.push_back(arrived_);
    Release(false);
}

void HellStation::Arrived(Cplx z) {
    ++arrived_;
    const double e = std::norm(z);
    // Noise: a low quantile of the recent pixel energies (the exponential
    // distribution of noise alone, less what keyed pixels lift it by).
    energies_.push_back(static_cast<float>(e));
    if (energies_.size() > kNoisePixels) energies_.pop_front();
    const int64_t n = static_cast<int64_t>(energies_.size());
    if (n < 64 || arrived_ % kGlyphRows == 0) {
        std::vector<float> v(energies_.begin(), energies_.end());
        const size_t q = static_cast<size_t>(kNoiseQuantile * (v.size() - 1));
        std::nth_element(v.begin(), v.begin() + static_cast<long>(q), v.end());
        sigma2_ = std::max(static_cast<double>(v[q]) / -std::log(1.0 - kNoiseQuantile), 1e-30);
    }
    if (!ahead_.empty()) {
        freqAcc_ += z * std::conj(ahead_.back());
        freqNorm_ += e;
    }
    if (arrived_ % kGlyphRows == 0 && freqNorm_ > 0) {
        // The tone's phase step from pixel to pixel, most from keyed ones.
        // Noise alone gives a coherence near 1/sqrt(14); only a tone moves it.
        const double coherence = std::max(0.0, std::abs(freqAcc_) / freqNorm_ - 0.3);
        const double seconds = channel_.PixelLength() * HellChannel::kDecimation / kAnalysisRate;
        const double hz = std::arg(freqAcc_) / (kTwoPi * seconds);
        channel_.Retune(std::clamp(kFreqGain * coherence * hz, -0.05 / seconds, 0.05 / seconds));
        freqAcc_ = {0, 0};
        freqNorm_ = 0;
    }
    ahead_.push_back(z);
    aheadSum_ += e;
    if (static_cast<int>(ahead_.size()) > kLookAhead) Pixel();
}

void HellStation::Pixel() {
    const Cplx z = ahead_.front();
    ahead_.pop_front();
    const double e = std::norm(z);
    // The tone: the mean energy over the noise, over the part of pixels
    // keyed, on whichever side of this pixel holds more of it (a message's
    // first characters have only noise before them, its last only after).
    const double ahead = aheadSum_ / static_cast<double>(ahead_.size() + 1);
    const double behind = behind_.empty() ? 0.0 : behindSum_ / static_cast<double>(behind_.size());
    aheadSum_ -= e;
    behind_.push_back(static_cast<float>(e));
    behindSum_ += e;
    if (static_cast<int>(behind_.size()) > kLookAhead) {
        behindSum_ -= behind_.front();
        behind_.pop_front();
    }
    amp2_ = std::max(0.01 * sigma2_, (std::max(ahead, behind) - sigma2_) / tuning_.keyedFraction);
    // The tone as measured: the channel's frequency while pixels stand well
    // clear of the noise.
    const double weight = std::max(0.0, e - 3 * sigma2_);
    toneSum_ = toneSum_ * 0.995 + weight * channel_.ToneHz();
    toneWeight_ = toneWeight_ * 0.995 + weight;

    recent_.push_back(z);
    if (recent_.size() > kGlyphRows) recent_.pop_front();
    ++pixels_;
    if (pixels_ < kGlyphRows) return;

    const int grid = static_cast<int>(pixels_ % kGlyphRows);
    GlyphDecoder& d = *decoders_[static_cast<size_t>(grid)];
    if (d.Columns() == 0) gridStart_[static_cast<size_t>(grid)] = pixels_ - kGlyphRows;
    Cplx column[kGlyphRows];
    std::copy(recent_.begin(), recent_.end(), column);
    likelihood_.Score(column, std::sqrt(amp2_), sigma2_, scores_);
    d.Column(scores_);
    Decide(grid, tuning_.decisionLag);

}

void HellStation::Decide(int grid, int lag) {
    GlyphDecoder& d = *decoders_[static_cast<size_t>(grid)];
    MessageBuilder& b = builders_[static_cast<size_t>(grid)];
    const int64_t start = gridStart_[static_cast<size_t>(grid)];
    for (const DecodedGlyph& g : d.Take(lag)) {
        const int64_t first = start + kGlyphRows * g.column;
        if (g.score > 0) lastHeardStep_ = steps_;
        // A character after a long enough gap belongs to the next message.
        if (auto m = b.DecidedUpTo(g.column)) Offer(std::move(*m));
        b.Add(g, first, first + kGlyphRows * g.width);
    }
    if (auto m = b.DecidedUpTo(d.Columns() - lag)) Offer(std::move(*m));
}

UtcMs HellStation::TimeOf(int64_t pixel) const {
    const auto it = std::upper_bound(stepPixels_.begin(), stepPixels_.end(), pixel);
    if (it == stepPixels_.end()) return stepEnds_.empty() ? kNoTime : stepEnds_.back();
    return stepEnds_[static_cast<size_t>(it - stepPixels_.begin())];
}

void HellStation::Offer(SkimMessage m) {
    for (SkimChar& c : m.chars) c.time = TimeOf(c.pixel);
    m.endTime = TimeOf(m.endPixel - 1);
    m.audioHz = MeasuredHz();
    m.level = Level();
    m.speedIndex = speedIndex_;
    candidates_.push_back(std::move(m));
}

void HellStation::Release(bool all) {
    // A message is given out once no grid can still add one over the same
    // time; of those that overlap, the likeliest.
    const int64_t settle = static_cast<int64_t>(kGlyphRows) * (tuning_.gapColumns + tuning_.decisionLag + 10);
    std::sort(candidates_.begin(), candidates_.end(),
              [](const SkimMessage& a, const SkimMessage& b) { return a.firstPixel < b.firstPixel; });
    while (!candidates_.empty()) {
        // The first group of overlapping candidates.
        size_t end = 1;
        int64_t groupEnd = candidates_[0].endPixel;
        while (end < candidates_.size() && candidates_[end].firstPixel < groupEnd)
            groupEnd = std::max(groupEnd, candidates_[end++].endPixel);
        if (!all) {
            if (pixels_ < groupEnd + settle) break;
            bool open = false;
            for (const MessageBuilder& b : builders_) open |= b.Open() && b.FirstPixel() < groupEnd;
            if (open) break;
        }
        size_t best = 0;
        for (size_t i = 1; i < end; ++i)
            if (candidates_[i].score > candidates_[best].score) best = i;
        finished_.push_back(std::move(candidates_[best]));
        candidates_.erase(candidates_.begin(), candidates_.begin() + static_cast<long>(end));
    }
    // Step times are needed back to the oldest message still open.
    int64_t keep = pixels_ - settle;
    for (const MessageBuilder& b : builders_)
        if (b.Open()) keep = std::min(keep, b.FirstPixel());
    for (const SkimMessage& c : candidates_) keep = std::min(keep, c.firstPixel);
    while (stepPixels_.size() > 1 && stepPixels_[1] <= keep) {
        stepPixels_.pop_front();
        stepEnds_.pop_front();
        ++stepFrom_;
    }
}

void HellStation::Finish() {
    while (!ahead_.empty()) Pixel();
    for (int g = 0; g < kGlyphRows; ++g) {
        Decide(g, 0);
        if (auto m = builders_[static_cast<size_t>(g)].Finish()) Offer(std::move(*m));
    }
    Release(true);
}

std::vector<SkimMessage> HellStation::TakeFinished() {
    std::vector<SkimMessage> out;
    out.swap(finished_);
    return out;
}

std::vector<SkimMessage> HellStation::Pending() const {
    std::vector<SkimMessage> out;
    const SkimMessage* best = nullptr;
    // The arriving message of the column grid whose best path explains the
    // pixels best, once it would be kept. (Its characters' own scores would
    // not do: a grid a few pixels off splits one glyph into two that add up
    // to more against idle.)
    std::optional<SkimMessage> arriving;
    int likeliest = -1;
    for (int g = 0; g < kGlyphRows; ++g)
        if (likeliest < 0 || decoders_[static_cast<size_t>(g)]->Best() > decoders_[static_cast<size_t>(likeliest)]->Best())
            likeliest = g;
    if (likeliest >= 0) arriving = builders_[static_cast<size_t>(likeliest)].Arriving();
    for (const SkimMessage& m : candidates_)
        if (!best || m.score > best->score) best = &m;
    if (arriving && (!best || arriving->score > best->score)) best = &*arriving;
    if (best) {
        SkimMessage m = *best;
        for (SkimChar& c : m.chars) c.time = TimeOf(c.pixel);
        m.audioHz = ToneHz();
        m.speedIndex = speedIndex_;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace rx
