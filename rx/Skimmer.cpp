#include "rx/Skimmer.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

// A station found late is read from this many glyph columns back: the finder
// needs three or so to see a station well above the noise, and many more one
// at the limit (the samples kept are 9 MB in "0.75 Char/min").
constexpr size_t kHistorySteps = 20 * kStepsPerColumn;
// Two tones nearer than this are one station (the print's bands are 3
// entries apart).
constexpr double kSameStationEntries = 2.2;
// A keyed tone's sidebands reach this far, this much weaker.
constexpr double kSidebandEntries = 16;
constexpr double kSidebandRatio = 30;  // 15 dB
// A station silent this many glyph columns, and no longer standing out, is let go.
constexpr int64_t kRetireColumns = 40;
// A station this much weaker than one this near reads only its copy.
constexpr double kCopyRatio = 10;  // 10 dB
constexpr double kCopyHz = 16;
// A very strong station's skirt and spurs (keying clicks, its transmitter's
// and the receiver's distortion) stand out of the noise across the passband,
// 30 to 45 dB down: what is this much weaker than a station heard at the same
// time is not a station of its own.
constexpr double kSkirtHz = 1000;
constexpr double kSkirtRatio = 1000;  // 30 dB
// A station's peak level falls by this each step (10 dB in about 22 glyph
// columns): stations heard at the same time keep their ratio, while one long
// gone no longer hides a new one beside it.
const double kPeakDecay = std::pow(0.9, 1.0 / kStepsPerColumn);

}  // namespace

Skimmer::Skimmer(float minConfidence, const ReaderTuning& tuning) : minConfidence_(minConfidence), tuning_(tuning) {}

void Skimmer::Reset(int speedIndex) {
    speed_ = speedIndex >= 1 && speedIndex <= 3 ? speedIndex : 0;
    stations_.clear();
    finished_.clear();
    history_.clear();
    historyEnds_.clear();
    historyNext_ = 0;
    finder_ = speed_ ? std::make_unique<StationFinder>(speed_) : nullptr;
}

void Skimmer::SetMinConfidence(float c) {
    minConfidence_ = c;
    for (Entry& e : stations_) e.station->SetMinConfidence(c);
}

void Skimmer::Start(double hz, bool watched) {
    auto s = std::make_unique<HellStation>(hz, speed_, minConfidence_, tuning_);
    // The audio it missed, oldest first.
    const size_t n = history_.size();
    for (size_t i = 0; i < n; ++i) {
        const size_t k = n < kHistorySteps ? i : (historyNext_ + i) % n;
        s->Feed(history_[k].data(), static_cast<int>(history_[k].size()), historyEnds_[k]);
    }
    stations_.push_back({std::move(s), watched});
}

void Skimmer::Watch(double hz) {
    if (speed_) Start(hz, true);
}

void Skimmer::Step(const int32_t* samples, int count, const float* fftData, UtcMs end) {
    if (!speed_) return;
    const float* power = nullptr;
    if (fftData) {
        power_.resize(static_cast<size_t>(FinderEntries(speed_)));
        EntryPowers(speed_, fftData, power_.data());
        power = power_.data();
    }
    StepPower(samples, count, power, end);
}

bool Skimmer::Shadowed(double hz, double level, const HellStation* self) const {
    for (const Entry& e : stations_) {
        if (e.station.get() == self) continue;
        const double apart = std::abs(e.station->ToneHz() - hz);
        if (apart < kSidebandEntries * finder_->EntryHz() && e.peak > kSidebandRatio * level) return true;
        if (apart < kSkirtHz && e.peak > kSkirtRatio * level) return true;
        if (apart < kCopyHz && e.peak > kCopyRatio * level) return true;
    }
    return false;
}

void Skimmer::StepPower(const int32_t* samples, int count, const float* power, UtcMs end) {
    if (!speed_) return;
    for (Entry& e : stations_) {
        e.station->Feed(samples, count, end);
        e.peak = std::max(e.peak * kPeakDecay, finder_->LevelAt(e.station->ToneHz()));
    }
    for (Entry& e : stations_) Collect(*e.station);
    if (history_.size() < kHistorySteps) {
        history_.emplace_back(samples, samples + count);
        historyEnds_.push_back(end);
    } else {
        history_[historyNext_].assign(samples, samples + count);
        historyEnds_[historyNext_] = end;
        historyNext_ = (historyNext_ + 1) % kHistorySteps;
    }
    if (!power) return;
    const double entryHz = finder_->EntryHz();
    // The strongest first, so that its sidebands and skirt are known as such.
    std::vector<FoundTone> found = finder_->StepPower(power);
    std::stable_sort(found.begin(), found.end(), [](const FoundTone& a, const FoundTone& b) { return a.level > b.level; });
    for (const FoundTone& t : found) {
        bool known = Shadowed(t.hz, t.level, nullptr);
        for (const Entry& e : stations_)
            if (std::abs(e.station->ToneHz() - t.hz) / entryHz < kSameStationEntries) known = true;
        if (!known && stations_.size() < kMaxStations) Start(t.hz, false);
    }
    // Let go of stations gone quiet.
    for (size_t i = 0; i < stations_.size();) {
        HellStation& s = *stations_[i].station;
        if (!stations_[i].watched && s.QuietColumns() > kRetireColumns && !s.HasOpenMessage() &&
            finder_->LevelAt(s.ToneHz()) < 2.0) {
            s.Finish();
            Collect(s);
            stations_.erase(stations_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

bool Skimmer::IsCopy(const HellStation& s) const {
    // A copy, a sideband or the skirt of a far stronger station heard at the
    // same time, though started before it was found.
    for (const Entry& e : stations_)
        if (e.station.get() == &s) return Shadowed(s.ToneHz(), e.peak, &s);
    return false;
}

void Skimmer::Collect(HellStation& s) {
    for (SkimMessage& m : s.TakeFinished())
        if (!IsCopy(s)) finished_.push_back(std::move(m));
}

void Skimmer::Finish() {
    for (Entry& e : stations_) e.station->Finish();
    for (Entry& e : stations_) Collect(*e.station);
}

std::vector<SkimMessage> Skimmer::TakeFinished() {
    std::vector<SkimMessage> out;
    out.swap(finished_);
    std::stable_sort(out.begin(), out.end(),
                     [](const SkimMessage& a, const SkimMessage& b) { return a.StartTime() < b.StartTime(); });
    return out;
}

std::vector<SkimMessage> Skimmer::Pending() const {
    std::vector<SkimMessage> out;
    for (const Entry& e : stations_)
        for (SkimMessage& m : e.station->Pending())
            if (!IsCopy(*e.station)) out.push_back(std::move(m));
    return out;
}

}  // namespace rx
