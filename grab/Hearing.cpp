#include "grab/Hearing.h"

#include <charconv>

#include "grab/PrintPicture.h"
#include "rx/RxState.h"

namespace app {

Hearing::Hearing(float minConfidence, HeardLog::Warn warn) : reader_(minConfidence), log_(std::move(warn)) {}

double Hearing::AudioHz(const rx::HeardMessage& message) const {
    return rx::ChannelAudioHz(message.speedIndex, rx::Rx().PrintColumn, message.channel);
}

std::vector<HeardItem> Hearing::AfterTick(int speedIndex, rx::UtcMs tickEnd) {
    std::vector<HeardItem> items;
    // "Aircraft Ref. Mode" prints one wide channel, which is not read.
    if (speedIndex < 1 || speedIndex > 3) return items;
    // A speed change not reported by Reset still starts the reading afresh.
    if (speedIndex != speedIndex_) Reset(speedIndex);
    rx::FeedTick(reader_, speedIndex, tickEnd);
    for (rx::HeardMessage& m : reader_.TakeFinished()) {
        HeardItem item;
        item.audioHz = AudioHz(m);
        item.rfHz = RadioHz(item.audioHz);
        item.line = HeardLine(m, item.audioHz, item.rfHz);
        item.message = std::move(m);
        log_.Append(item.line);
        if (item.message.Band() == 0) lastMiddle_ = item;
        items.push_back(std::move(item));
    }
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
