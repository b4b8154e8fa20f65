#include "rx/Skimmer.h"

#include <algorithm>
#include <cmath>

namespace rx {
namespace {

constexpr int kStepsPerColumn = 28;
// A station found late is read from this many glyph columns back: the finder
// needs about three to see it.
constexpr size_t kHistorySteps = 6 * kStepsPerColumn;
// Two tones nearer than this are one station (the print's bands are 3
// entries apart).
constexpr double kSameStationEntries = 2.2;
// A keyed tone's sidebands reach this far, this much weaker.
constexpr double kSidebandEntries = 16;
constexpr double kSidebandRatio = 30;  // 15 dB
// A station silent this long, and no longer standing out, is let go.
constexpr int64_t kRetireSteps = 40 * kStepsPerColumn;
// A message read as well by a station this much stronger nearby is its copy.
constexpr double kCopyRatio = 10;  // 10 dB
constexpr double kCopyHz = 16;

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
    for (Entry& e : stations_) {
        e.station->Feed(samples, count, end);
        Collect(*e.station);
    }
    if (history_.size() < kHistorySteps) {
        history_.emplace_back(samples, samples + count);
        historyEnds_.push_back(end);
    } else {
        history_[historyNext_].assign(samples, samples + count);
        historyEnds_[historyNext_] = end;
        historyNext_ = (historyNext_ + 1) % kHistorySteps;
    }
    if (!fftData) return;
    const double entryHz = finder_->EntryHz();
    for (const FoundTone& t : finder_->Step(fftData)) {
        bool known = false;
        for (const Entry& e : stations_) {
            const double apart = std::abs(e.station->ToneHz() - t.hz) / entryHz;
            if (apart < kSameStationEntries) known = true;
            if (apart < kSidebandEntries && finder_->LevelAt(e.station->ToneHz()) > kSidebandRatio * t.level) known = true;
        }
        if (!known && stations_.size() < kMaxStations) Start(t.hz, false);
    }
    // Let go of stations gone quiet.
    for (size_t i = 0; i < stations_.size();) {
        HellStation& s = *stations_[i].station;
        if (!stations_[i].watched && s.QuietSteps() > kRetireSteps && !s.HasOpenMessage() &&
            finder_->LevelAt(s.ToneHz()) < 2.0) {
            s.Finish();
            Collect(s);
            stations_.erase(stations_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Skimmer::Collect(HellStation& s) {
    for (SkimMessage& m : s.TakeFinished()) {
        bool copy = false;
        for (const Entry& e : stations_)
            if (e.station.get() != &s && std::abs(e.station->ToneHz() - m.audioHz) < kCopyHz &&
                e.station->Level() > kCopyRatio * m.level)
                copy = true;
        if (!copy) finished_.push_back(std::move(m));
    }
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
        for (SkimMessage& m : e.station->Pending()) out.push_back(std::move(m));
    return out;
}

}  // namespace rx
