#include "grab/Hearing.h"

#include <charconv>

#include "grab/PrintPicture.h"
#include "rx/RxState.h"

namespace app {

Hearing::Hearing(float minConfidence, HeardLog::Warn warn) : reader_(minConfidence), log_(std::move(warn)) {}

HeardItem Hearing::Item(const rx::SkimMessage& m, bool finished) const {
    HeardItem item;
    item.message.speedIndex = m.speedIndex;
    // The band as the print stands now: a click moves the bands, not the station.
    item.message.channel = rx::PrintChannelAt(m.speedIndex, rx::Rx().PrintColumn, m.audioHz);
    item.message.finished = finished;
    item.message.endTime = m.endTime;
    for (const rx::SkimChar& c : m.chars) item.message.chars.push_back({c.ch, c.confidence, c.time});
    item.audioHz = m.audioHz;
    item.rfHz = RadioHz(item.audioHz);
    if (finished) item.line = HeardLine(item.message, item.audioHz, item.rfHz);
    return item;
}

std::vector<HeardItem> Hearing::Finished() {
    std::vector<HeardItem> items;
    for (const rx::SkimMessage& m : reader_.TakeFinished()) {
        HeardItem item = Item(m, true);
        log_.Append(item.line);
        if (item.message.InBands() && item.message.Band() == 0) lastMiddle_ = item;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<HeardItem> Hearing::AfterTick(int speedIndex, rx::UtcMs tickEnd) {
    // "Aircraft Ref. Mode" prints one wide channel, which is not read.
    if (speedIndex < 1 || speedIndex > 3) return {};
    // A speed change not reported by Reset still starts the reading afresh.
    if (speedIndex != speedIndex_) Reset(speedIndex);
    rx::FeedTick(reader_, speedIndex, tickEnd);
    return Finished();
}

std::vector<HeardItem> Hearing::Finish() {
    reader_.Finish();
    return Finished();
}

std::vector<HeardItem> Hearing::Pending() const {
    std::vector<HeardItem> items;
    for (const rx::SkimMessage& m : reader_.Pending()) items.push_back(Item(m, false));
    return items;
}

void Hearing::Configure(const station::Conf& conf) {
    SetMinConfidence(station::ReadMinConfidence(conf).value_or(rx::kDefaultMinConfidence));
    SetLogPath(station::HeardPath(conf));
}

void Hearing::Reset(int speedIndex) {
    speedIndex_ = speedIndex;
    reader_.Reset(speedIndex);
}

std::string HeardHeaderLine(const std::optional<HeardItem>& item) {
    if (!item) return {};
    char hz[32];
    const auto r = std::to_chars(hz, hz + sizeof hz, item->audioHz, std::chars_format::fixed, 3);
    return "Heard " + FormatUtc(item->message.StartTime()) + " UTC " + std::string(hz, r.ptr) +
           " Hz: " + HeardText(item->message);
}

}  // namespace app
