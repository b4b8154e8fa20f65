#include "grab/Callsigns.h"

#include <algorithm>
#include <cctype>

namespace app {
namespace {

bool Letter(char c) { return c >= 'A' && c <= 'Z'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// A portable part: "P", "QRP", "MM", "EA8", "1".
bool PortablePart(const std::string& part) {
    return !part.empty() && part.size() <= 4 &&
           std::all_of(part.begin(), part.end(), [](char c) { return Letter(c) || Digit(c); });
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct Word {
    std::string text;
    size_t first = 0;  // index of its first character in the message
};

std::vector<Word> Words(const rx::HeardMessage& message) {
    std::vector<Word> words;
    for (size_t i = 0; i < message.chars.size(); ++i) {
        if (message.chars[i].ch == ' ') continue;
        if (i == 0 || message.chars[i - 1].ch == ' ') words.push_back({{}, i});
        words.back().text += message.chars[i].ch;
    }
    return words;
}

}  // namespace

bool IsBaseCallsign(const std::string& w) {
    // The prefix's length decides where the digit and the suffix are.
    for (size_t prefix = 1; prefix <= 3 && prefix + 2 <= w.size(); ++prefix) {
        const size_t suffix = w.size() - prefix - 1;
        if (suffix < 1 || suffix > 4) continue;
        if (!Digit(w[prefix])) continue;
        bool letterInPrefix = false, prefixOk = true, suffixOk = true;
        for (size_t i = 0; i < prefix; ++i) {
            letterInPrefix |= Letter(w[i]);
            prefixOk &= Letter(w[i]) || Digit(w[i]);
        }
        for (size_t i = prefix + 1; i < w.size(); ++i) suffixOk &= Letter(w[i]);
        if (letterInPrefix && prefixOk && suffixOk) return true;
    }
    return false;
}

std::string CallsignBase(const std::string& word) {
    std::vector<std::string> parts{{}};
    for (char c : word) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() > 3) return {};
    // One part is the callsign; the others are portable parts around it.
    std::string base;
    for (const std::string& p : parts) {
        if (base.empty() && IsBaseCallsign(p)) {
            base = p;
        } else if (!PortablePart(p)) {
            return {};
        }
    }
    return base;
}

std::vector<FoundCall> FindCallsigns(const rx::HeardMessage& message) {
    const std::vector<Word> words = Words(message);
    std::vector<FoundCall> found;
    std::optional<size_t> afterDe;
    for (size_t w = 0; w < words.size(); ++w) {
        const std::string base = CallsignBase(words[w].text);
        if (base.empty()) continue;
        FoundCall f;
        f.call = words[w].text;
        f.base = base;
        float sum = 0, lowest = 1;
        for (size_t i = 0; i < f.call.size(); ++i) {
            const float c = message.chars[words[w].first + i].confidence;
            sum += c;
            lowest = std::min(lowest, c);
        }
        f.meanConfidence = sum / static_cast<float>(f.call.size());
        f.lowestConfidence = lowest;
        if (!afterDe && w > 0 && words[w - 1].text == "DE") afterDe = found.size();
        found.push_back(std::move(f));
    }
    if (afterDe) {
        found[*afterDe].sender = true;
    } else if (!found.empty() && std::all_of(found.begin(), found.end(),
                                             [&](const FoundCall& f) { return f.call == found.front().call; })) {
        // One callsign, perhaps named more than once: the first.
        found.front().sender = true;
    }
    return found;
}

std::optional<FoundCall> SpottableSender(const rx::HeardMessage& message, float minConfidence,
                                         const std::string& ownCall) {
    std::string own = Upper(ownCall);
    own.erase(std::remove_if(own.begin(), own.end(),
                             [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }),
              own.end());
    const std::string ownBase = CallsignBase(own);
    for (const FoundCall& f : FindCallsigns(message)) {
        if (!f.sender) continue;
        if (f.lowestConfidence < minConfidence) return std::nullopt;
        if (f.call == own || (!ownBase.empty() && f.base == ownBase)) return std::nullopt;
        return f;
    }
    return std::nullopt;
}

}  // namespace app
