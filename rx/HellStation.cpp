#include "rx/HellStation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "rx/Geometry.h"
#include "rx/PixelGrid.h"

namespace rx {
namespace {

constexpr int kLookAhead = 6 * kGlyphRows;  // pixels: about a character
constexpr double kFreqGain = 0.5;
// A column's phase steps are trusted once their sum stands this far (in power)
// above what noise alone sums to.
constexpr double kFreqTrustQ2 = 4.0;
// What is left of a column's phase steps a column later.
constexpr double kFreqMemory = 0.7;
constexpr double kTwoPi = 6.283185307179586;
// A message is read again from this many pixels either side of it (a word
// the first reading lost may come back), and from no more than this many
// pixels of audio (about 30 characters; the samples kept for it are 1.4 MB a
// station in "0.75 Char/min").
constexpr int64_t kRetimeMargin = 12 * kGlyphRows;
constexpr int64_t kRetimeMaxPixels = 200 * kGlyphRows;
constexpr float kSureChar = 0.99f;

}  // namespace

HellStation::HellStation(double toneHz, int speedIndex, float minConfidence, const ReaderTuning& tuning)
    : speedIndex_(speedIndex),
      minConfidence_(minConfidence),
      tuning_(tuning),
      channel_(toneHz, 2048 << (speedIndex - 1)),
      likelihood_(GlyphDecoder::Words(), tuning.coherent),
      noise_(16 << (speedIndex - 1)) {
    for (int g = 0; g < kGlyphRows; ++g) {
        decoders_.push_back(std::make_unique<GlyphDecoder>(tuning.glyphCost, tuning.rareCost));
        builders_.emplace_back(tuning.gapColumns, tuning.minMessageScore, tuning.edgeScore, minConfidence);
    }
}

void HellStation::SetMinConfidence(float c) {
    minConfidence_ = c;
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
    freshMixed_.clear();
    freshEnds_.clear();
    const double tone = channel_.ToneHz();
    channel_.Feed(samples, count, fresh_, &freshMixed_, &freshEnds_);
    if (!freshMixed_.empty() && (tones_.empty() || tones_.back().second != tone))
        tones_.emplace_back(mixedFrom_ + static_cast<int64_t>(mixed_.size()), tone);
    mixed_.insert(mixed_.end(), freshMixed_.begin(), freshMixed_.end());
    ends_.insert(ends_.end(), freshEnds_.begin(), freshEnds_.end());
    const int len = static_cast<int>(std::lround(channel_.PixelLength()));
    for (int64_t e : freshEnds_) {
        if (e - len < mixedFrom_) continue;
        const auto from = mixed_.begin() + (e - len - mixedFrom_);
        pixelSamples_.assign(from, from + len);
        noise_.Pixel(pixelSamples_.data(), len);
    }
    if (!fresh_.empty()) sigma2_ = std::max(noise_.Sigma2(), 1e-30);
    for (Cplx z : fresh_) Arrived(z);
    stepEnds_.push_back(end);
    stepPixels_.push_back(arrived_);
    Release(false);
}

void HellStation::Arrived(Cplx z) {
    ++arrived_;
    const double e = std::norm(z);
    if (!ahead_.empty()) {
        freqAcc_ += z * std::conj(ahead_.back());
        freqNorm_ += 1;
    }
    if (arrived_ % kGlyphRows == 0 && freqNorm_ > 0) {
        // The tone's phase step from pixel to pixel, over a column. Noise
        // alone sums to about sigma2 times the root of the pairs; how far
        // the sum stands above that says how far the step can be trusted.
        // (Judged against the whole column's energy instead, a column with
        // one short stroke moved nothing, and a drifting tone was left
        // behind by a fifth of a hertz in "0.75 Char/min".)
        const double q2 = std::norm(freqAcc_) / (sigma2_ * sigma2_ * freqNorm_);
        const double trust = q2 > kFreqTrustQ2 ? 1.0 - kFreqTrustQ2 / q2 : 0.0;
        const double seconds = channel_.PixelLength() * HellChannel::kDecimation / HellChannel::kChannelRate;
        const double hz = std::arg(freqAcc_) / (kTwoPi * seconds);
        const double step = std::clamp(kFreqGain * trust * hz, -0.05 / seconds, 0.05 / seconds);
        channel_.Retune(step);
        // The steps summed so far, as the retuned channel would have given
        // them, count on for a few columns more.
        freqAcc_ *= std::polar(static_cast<float>(kFreqMemory), static_cast<float>(-kTwoPi * step * seconds));
        freqNorm_ *= kFreqMemory * kFreqMemory;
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

    likelihood_.Push(z);
    ++pixels_;
    if (pixels_ < kGlyphRows) return;

    const int grid = static_cast<int>(pixels_ % kGlyphRows);
    GlyphDecoder& d = *decoders_[static_cast<size_t>(grid)];
    if (d.Columns() == 0) gridStart_[static_cast<size_t>(grid)] = pixels_ - kGlyphRows;
    likelihood_.ScoreLast(std::sqrt(amp2_), sigma2_, scores_);
    d.Column(scores_);
    Decide(grid, tuning_.decisionLag);

}

void HellStation::Decide(int grid, int lag) {
    GlyphDecoder& d = *decoders_[static_cast<size_t>(grid)];
    MessageBuilder& b = builders_[static_cast<size_t>(grid)];
    const int64_t start = gridStart_[static_cast<size_t>(grid)];
    for (const DecodedGlyph& g : d.Take(lag)) {
        const int64_t first = start + kGlyphRows * g.column;
        if (g.score > 0) lastHeardPixel_ = std::max(lastHeardPixel_, first + kGlyphRows * g.width);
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
    // time; of those that overlap, the likeliest that do not.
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
        // Read again, a message may take in what lies between the last one
        // given out and the next one, never any of theirs.
        int64_t groupAfter = end < candidates_.size() ? candidates_[end].firstPixel : INT64_MAX;
        for (const MessageBuilder& b : builders_)
            if (b.Open() && b.FirstPixel() >= groupEnd) groupAfter = std::min(groupAfter, b.FirstPixel());
        const std::vector<size_t> chosen = LikeliestApart(candidates_, end);
        for (size_t k = 0; k < chosen.size(); ++k) {
            SkimMessage& c = candidates_[chosen[k]];
            if (again_) {
                finished_.push_back(std::move(c));
                continue;
            }
            const int64_t after = k + 1 < chosen.size() ? candidates_[chosen[k + 1]].firstPixel : groupAfter;
            for (SkimMessage& r : Retimed(std::move(c), releasedEnd_, after)) finished_.push_back(std::move(r));
            releasedEnd_ = std::max(releasedEnd_, finished_.back().endPixel);
        }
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
    // The samples to read it again from, with a margin before; never more
    // than a long message's worth (one longer is not read again).
    const int64_t len = static_cast<int64_t>(std::lround(channel_.PixelLength()));
    const int64_t keepPixel = std::max(keep - kRetimeMargin, endsFrom_ + static_cast<int64_t>(ends_.size()) - kRetimeMaxPixels);
    while (!ends_.empty() && endsFrom_ < keepPixel) {
        ends_.pop_front();
        ++endsFrom_;
    }
    const int64_t keepSample = ends_.empty() ? mixedFrom_ + static_cast<int64_t>(mixed_.size()) - 2 * len : ends_.front() - 2 * len;
    while (!mixed_.empty() && mixedFrom_ < keepSample) {
        mixed_.pop_front();
        ++mixedFrom_;
    }
    while (tones_.size() > 1 && tones_[1].first <= mixedFrom_) tones_.pop_front();
}

std::vector<SkimMessage> HellStation::Retimed(SkimMessage m, int64_t from, int64_t to) const {
    // A message read sure throughout has nothing to gain, and reading again
    // costs as much as the first reading did.
    if (std::all_of(m.chars.begin(), m.chars.end(), [](const SkimChar& c) { return c.confidence >= kSureChar; }))
        return {m};
    // One longer than the samples kept is not read again: a reading of its
    // later part alone could stand in for all of it.
    if (m.firstPixel < endsFrom_ || m.endPixel > endsFrom_ + static_cast<int64_t>(ends_.size())) return {m};
    const int len = static_cast<int>(std::lround(channel_.PixelLength()));
    const int64_t p0 = std::max(m.firstPixel - kRetimeMargin, endsFrom_);
    const int64_t p1 = std::min(m.endPixel + kRetimeMargin, endsFrom_ + static_cast<int64_t>(ends_.size()));
    if (p1 - p0 < 2 * kGlyphRows) return {m};
    const int64_t s0 = std::max(ends_[static_cast<size_t>(p0 - endsFrom_)] - len, mixedFrom_);
    const int64_t s1 = std::min(ends_[static_cast<size_t>(p1 - 1 - endsFrom_)], mixedFrom_ + static_cast<int64_t>(mixed_.size()));
    if (s1 - s0 < 4 * len) return {m};
    const std::vector<Cplx> mixed(mixed_.begin() + (s0 - mixedFrom_), mixed_.begin() + (s1 - mixedFrom_));
    std::vector<SkimMessage> best;
    double bestScore = m.score;
    // Mixed again at a tone fitted over all of it, steady or sliding (a
    // drifting station): the loop's tone wandered in the noise, and was
    // still pulling in while a station found late began.
    const std::vector<double> at = MixedTones(s0, mixed.size());
    for (const bool steady : {true, false}) {
        const std::vector<Cplx> span = Remixed(mixed, at, steady);
        for (const PixelGrid& grid : FitPixelGrids(span, len)) {
            std::vector<int64_t> ends;
            const std::vector<Cplx> pixels = PixelsOnGrid(span, len, grid, ends);
            if (pixels.empty()) continue;
            HellStation again(ToneHz(), speedIndex_, minConfidence_, tuning_);
            again.again_ = true;
            again.sigma2_ = sigma2_;  // read again from pixels alone: the noise as now
            for (Cplx z : pixels) again.Arrived(z);
            again.Finish();
            // Its messages over this one's time, together: a pause read longer
            // splits it, and its parts are not to be lost.
            std::vector<SkimMessage> reading;
            double score = 0;
            for (SkimMessage& a : again.finished_) {
                // Its pixels counted as the first reading counted them: the one
                // that ended nearest.
                auto original = [&](int64_t j) {
                    const int64_t sample = s0 + ends[static_cast<size_t>(std::clamp<int64_t>(j, 0, static_cast<int64_t>(ends.size()) - 1))];
                    auto it = std::lower_bound(ends_.begin(), ends_.end(), sample);
                    if (it != ends_.begin() && (it == ends_.end() || sample - *(it - 1) <= *it - sample)) --it;
                    return endsFrom_ + (it - ends_.begin());
                };
                for (SkimChar& c : a.chars) c.pixel = original(c.pixel);
                a.firstPixel = original(a.firstPixel);
                a.endPixel = original(a.endPixel - 1) + 1;
                if (a.endPixel <= m.firstPixel || a.firstPixel >= m.endPixel || a.firstPixel < from || a.endPixel > to)
                    continue;
                score += a.score;
                reading.push_back(std::move(a));
            }
            if (!reading.empty() && score > bestScore) {
                best = std::move(reading);
                bestScore = score;
            }
        }
    }
    if (best.empty()) return {m};
    for (SkimMessage& r : best) {
        for (SkimChar& c : r.chars) c.time = TimeOf(c.pixel);
        r.endTime = TimeOf(r.endPixel - 1);
        r.audioHz = m.audioHz;
        r.level = m.level;
        r.speedIndex = m.speedIndex;
    }
    return best;
}

std::vector<double> HellStation::MixedTones(int64_t s0, size_t n) const {
    std::vector<double> at(n);
    size_t t = 0;
    for (size_t k = 0; k < n; ++k) {
        while (t + 1 < tones_.size() && tones_[t + 1].first <= s0 + static_cast<int64_t>(k)) ++t;
        at[k] = tones_.empty() ? ToneHz() : tones_[t].second;
    }
    return at;
}

std::vector<Cplx> HellStation::Remixed(const std::vector<Cplx>& mixed, const std::vector<double>& at, bool steady) const {
    if (steady) return MixAgain(mixed, at, ToneHz(), 0);
    // A straight line through the loop's tone over the span's last three
    // quarters: the first may hold the loop still pulling in.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t k = mixed.size() / 4; k < mixed.size(); ++k) {
        const double x = static_cast<double>(k);
        n += 1, sx += x, sy += at[k], sxx += x * x, sxy += x * at[k];
    }
    const double d = n * sxx - sx * sx;
    if (d <= 0) return MixAgain(mixed, at, ToneHz(), 0);
    const double slope = (n * sxy - sx * sy) / d;
    return MixAgain(mixed, at, (sy - slope * sx) / n, slope);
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
