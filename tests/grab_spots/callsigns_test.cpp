// Callsigns found in typed messages, with a confidence digit per character
// (tenths; 9 for a character left out of the digits), and the sender that may
// be spotted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grab/Callsigns.h"

namespace {

rx::HeardMessage Typed(const std::string& text, const std::string& tenths = "") {
    rx::HeardMessage m;
    for (size_t i = 0; i < text.size(); ++i) {
        const char d = i < tenths.size() && tenths[i] != ' ' ? tenths[i] : '9';
        m.chars.push_back({text[i], static_cast<float>(d - '0') / 10.0f, 1000 * static_cast<rx::UtcMs>(i)});
    }
    return m;
}

std::string Joined(const std::vector<app::FoundCall>& found) {
    std::string out;
    for (const auto& f : found) out += (out.empty() ? "" : ",") + f.call + (f.sender ? "*" : "");
    return out;
}

TEST(Callsigns, ThePatternAcceptsAmateurCallsignsOnly) {
    struct Case {
        const char* word;
        bool callsign;
    } cases[] = {
        {"K7QXZ", true},   {"VK2ABC", true}, {"2E0ABC", true}, {"9A1AA", true},  {"W1AW", true},
        {"R2D2X", true},   {"JA1ABCD", true}, {"DL0ABCDE", false}, {"599", false}, {"73", false},
        {"TNX", false},    {"QRSS3", false}, {"CQ", false},     {"K7", false},   {"7QXZ", false},
        {"123A", false},   {"ABCD1E", false}, {"K7Q1", false},  {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(app::IsBaseCallsign(c.word), c.callsign) << c.word;
}

TEST(Callsigns, PortablePartsAreKeptAsSent) {
    struct Case {
        const char* word;
        const char* base;
    } cases[] = {
        {"K7QXZ/P", "K7QXZ"}, {"EA8/K7QXZ", "K7QXZ"}, {"EA8/K7QXZ/QRP", "K7QXZ"}, {"K7QXZ/MM", "K7QXZ"},
        {"K7QXZ/", ""},       {"/K7QXZ", ""},         {"K7QXZ/PORTA", ""},       {"A/B/C/K7QXZ", ""},
        {"599/73", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(app::CallsignBase(c.word), c.base) << c.word;
}

TEST(Callsigns, TheSenderIsAfterDeOrTheOnlyCallsign) {
    struct Case {
        const char* text;
        const char* found;  // "*" marks the sender
    } cases[] = {
        {"CQ DE K7QXZ", "K7QXZ*"},
        {"CQ CQ DE K7QXZ K7QXZ K", "K7QXZ*,K7QXZ"},
        {"W1AW DE K7QXZ 599 73", "W1AW,K7QXZ*"},
        {"TEST DE W1AW", "W1AW*"},
        {"EA8/K7QXZ/P 599 TNX", "EA8/K7QXZ/P*"},
        {"K7QXZ K7QXZ", "K7QXZ*,K7QXZ"},
        {"W1AW K7QXZ 599", "W1AW,K7QXZ"},  // two and no DE: no sender
        {"RST 599 73 TNX QRSS3 CQ", ""},
        {"CQ DE 599 K7QXZ", "K7QXZ*"},     // the only one
    };
    for (const Case& c : cases) EXPECT_EQ(Joined(app::FindCallsigns(Typed(c.text))), c.found) << c.text;
}

TEST(Callsigns, ConfidenceOfACallsignIsItsOwnCharacters) {
    const auto found = app::FindCallsigns(Typed("CQ DE K7QXZ", "11 11 96789"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].lowestConfidence, 0.6f);
    EXPECT_FLOAT_EQ(found[0].meanConfidence, (0.9f + 0.6f + 0.7f + 0.8f + 0.9f) / 5.0f);
}

TEST(Callsigns, OnlyASureSenderThatIsNotTheStationIsSpotted) {
    struct Case {
        const char* text;
        const char* tenths;
        const char* own;
        const char* spotted;  // "" none
    } cases[] = {
        {"CQ DE K7QXZ", "", "N0CALL", "K7QXZ"},
        {"CQ DE K7QXZ", "00 00 66666", "N0CALL", "K7QXZ"},      // only its own characters count
        {"CQ DE K7QXZ", "99 99 99599", "N0CALL", ""},           // one unsure character
        {"CQ DE R2D2X", "99 99 55555", "N0CALL", ""},           // looks like one, unsure
        {"CQ DE R2D2X", "", "N0CALL", "R2D2X"},
        {"CQ DE K7QXZ", "", "k7qxz", ""},                       // the station's own, any case
        {"CQ DE K7QXZ/P", "", "K7QXZ", ""},                     // also when portable
        {"K7QXZ DE W1AW", "", "K7QXZ", "W1AW"},                 // calling the station
        {"599 73 TNX QRSS3", "", "N0CALL", ""},
        {"W1AW K7QXZ", "", "N0CALL", ""},
    };
    for (const Case& c : cases) {
        const auto s = app::SpottableSender(Typed(c.text, c.tenths), 0.6f, c.own);
        EXPECT_EQ(s ? s->call : "", c.spotted) << c.text << " / " << c.tenths;
    }
}

}  // namespace
