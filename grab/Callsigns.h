#pragma once
// The callsigns a heard message names, found by the amateur callsign pattern,
// and the one that may be spotted: its sender, every character of it sure. No
// Qt and no sockets: plain text in, plain text out.
#include <optional>
#include <string>
#include <vector>

#include "rx/Heard.h"

namespace app {

struct FoundCall {
    std::string call;         // as sent, portable parts included ("EA8/K7QXZ/P")
    std::string base;         // the callsign proper ("K7QXZ")
    float meanConfidence = 0;
    float lowestConfidence = 0;
    bool sender = false;      // after DE, or the only callsign of the message
};

// Whether `word` (capitals) is a callsign proper: a prefix of one to three
// letters or digits holding at least one letter, a digit, then one to four
// letters ("K7QXZ", "VK2ABC", "2E0ABC", "9A1AA").
bool IsBaseCallsign(const std::string& word);
// The callsign proper of a word that is a callsign, perhaps with portable
// parts of one to four letters or digits before or after a slash ("EA8/K7QXZ",
// "K7QXZ/P"); empty when the word is none.
std::string CallsignBase(const std::string& word);

// Every callsign of the message, in order, each once per place it is named.
std::vector<FoundCall> FindCallsigns(const rx::HeardMessage& message);

// The message's sender when it may be spotted: every character at or above
// `minConfidence` and not the station's own callsign (compared without case
// or portable parts). Nothing otherwise.
std::optional<FoundCall> SpottableSender(const rx::HeardMessage& message, float minConfidence,
                                         const std::string& ownCall);

}  // namespace app
