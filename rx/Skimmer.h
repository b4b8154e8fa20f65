#pragma once
// The reader fed from the audio: every slow-Hell station between 700 and
// 1507 Hz found and read at once, each message with its measured tone. The
// window and the headless receiver both feed it after every analysis step with
// that step's samples and transform. No Qt, no threads, no clock.
#include <cstdint>
#include <memory>
#include <vector>

#include "rx/Heard.h"
#include "rx/HellStation.h"
#include "rx/Messages.h"
#include "rx/PrintClock.h"
#include "rx/StationFinder.h"

namespace rx {

class Skimmer {
public:
    static constexpr size_t kMaxStations = 24;

    explicit Skimmer(float minConfidence, const ReaderTuning& tuning = {});

    // Forget everything and read speed mode `speedIndex` (1..3; any other is
    // not read).
    void Reset(int speedIndex);
    int SpeedIndex() const { return speed_; }

    // One analysis step: its `count` new samples at the sound rate (2S =
    // N / 4, before the analysis averages them in pairs), the
    // 1-based transform it left (nullptr: find no new stations), and the UTC
    // time at the end of its audio.
    void Step(const int32_t* samples, int count, const float* fftData, UtcMs end);
    // The same, with the transform's power over the entries 700..1507 Hz as
    // EntryPowers gives it (nullptr: find no new stations).
    void StepPower(const int32_t* samples, int count, const float* power, UtcMs end);
    // Reads a station at `hz` from now on without waiting to find it.
    void Watch(double hz);
    // The audio has ended: every message still arriving is finished.
    void Finish();

    // Messages finished since the last call, oldest first.
    std::vector<SkimMessage> TakeFinished();
    // The messages still arriving, one a station at most.
    std::vector<SkimMessage> Pending() const;
    size_t Stations() const { return stations_.size(); }

    void SetMinConfidence(float c);
    float MinConfidence() const { return minConfidence_; }

private:
    struct Entry {
        std::unique_ptr<HellStation> station;
        bool watched = false;
        double peak = 0;  // its level over the floor at its strongest, decaying
    };
    void Start(double hz, bool watched);
    void Collect(HellStation& s);
    // What `s` reads is a much stronger station's, heard beside it.
    bool IsCopy(const HellStation& s) const;
    // A tone at `hz` of level `level` over the floor lies in the sidebands or
    // the skirt of a station (other than `self`) far stronger than it.
    bool Shadowed(double hz, double level, const HellStation* self) const;

    float minConfidence_;
    ReaderTuning tuning_;
    int speed_ = 0;
    std::unique_ptr<StationFinder> finder_;
    std::vector<Entry> stations_;
    // The last few glyph columns of audio, for a station found late.
    std::vector<std::vector<int32_t>> history_;
    std::vector<UtcMs> historyEnds_;
    size_t historyNext_ = 0;
    std::vector<SkimMessage> finished_;
    std::vector<float> power_;
};

// The four analysis steps of the tick just run (RunTick keeps each one's
// samples and entry power) into `reader`, the last ending at `tickEnd`. Speed
// modes other than the reader's are not fed.
void FeedTick(Skimmer& reader, int speedIndex, UtcMs tickEnd);

}  // namespace rx
