#pragma once
// What the receiver hears as text: the reader fed after every analysis tick
// with the tick's audio, every station in the passband at once, its finished
// messages written to the heard log and handed on. The window and the
// headless receiver both read through this, the same way.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grab/HeardLog.h"
#include "rx/Heard.h"
#include "rx/PrintClock.h"
#include "rx/Skimmer.h"
#include "station/Config.h"

namespace app {

struct HeardItem {
    rx::HeardMessage message;
    double audioHz = 0;  // the station's tone as measured
    std::optional<double> rfHz;  // the tone on the air, when the radio's dial is known
    std::string line;    // as in the log
};

class Hearing {
public:
    Hearing(float minConfidence, HeardLog::Warn warn);

    // After every analysis tick, where rx::RunTick ran, with the UTC time at
    // the end of the tick's audio. Logs the messages finished and returns them,
    // oldest first.
    std::vector<HeardItem> AfterTick(int speedIndex, rx::UtcMs tickEnd);
    // The audio has ended (a replay's end, a stop, the program's exit): every
    // message still arriving is finished, logged and returned.
    std::vector<HeardItem> Finish();
    // Starts reading afresh: the speed changed. (A click on the waterfall
    // changes nothing here: every station is read wherever the cursor is.)
    void Reset(int speedIndex);
    // The messages still arriving, each at its station's tone.
    std::vector<HeardItem> Pending() const;

    void SetMinConfidence(float minConfidence) { reader_.SetMinConfidence(minConfidence); }
    void SetLogPath(const std::string& path) { log_.SetPath(path); }
    // [reader] min_confidence and [files] heard.
    void Configure(const station::Conf& conf);
    const HeardLog& Log() const { return log_; }
    const rx::Skimmer& Reader() const { return reader_; }
    // The radio frequency of an audio frequency, when the dial is known; not
    // set: never known.
    std::function<std::optional<double>(double audioHz)> radioAt;
    std::optional<double> RadioHz(double audioHz) const { return radioAt ? radioAt(audioHz) : std::nullopt; }
    // The middle band's last finished message, for a saved print's header.
    const std::optional<HeardItem>& LastMiddle() const { return lastMiddle_; }

private:
    HeardItem Item(const rx::SkimMessage& m, bool finished) const;
    std::vector<HeardItem> Finished();

    rx::Skimmer reader_;
    HeardLog log_;
    std::optional<HeardItem> lastMiddle_;
    int speedIndex_ = -1;  // the mode the reader reads; none yet
};

// The line a saved print's header gives the middle band's last message:
// "Heard 2026-12-15 20:30:12 UTC 1000.123 Hz: CQ DE N0CALL"; empty for none.
std::string HeardHeaderLine(const std::optional<HeardItem>& item);

}  // namespace app
