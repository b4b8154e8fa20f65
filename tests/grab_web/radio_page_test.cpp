// The page names the radio frequency when the dial is known: for the newest
// print and for each message heard, else the audio frequency as before.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "grab/WebPage.h"

namespace {

constexpr rx::UtcMs k20261215T2030 = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000;

rx::HeardMessage Heard(const std::string& text) {
    rx::HeardMessage m;
    m.finished = true;
    for (size_t i = 0; i < text.size(); ++i)
        m.chars.push_back(rx::ReadChar{text[i], 0.9f, k20261215T2030 + static_cast<rx::UtcMs>(i) * 10000});
    m.endTime = k20261215T2030 + static_cast<rx::UtcMs>(text.size()) * 10000;
    return m;
}

TEST(WebPageRadio, TheRadioFrequencyWhenKnownElseTheAudioOne) {
    app::WebPageContent c;
    c.printFile = "20261215T2030Z_10141000Hz_3cpm.png";
    c.printWidth = 600;
    c.printHeight = 566;
    c.newest = k20261215T2030;
    c.audioHz = 1000.0;
    c.radioHz = 10141000.0;
    c.heard.push_back({Heard("CQ"), 1003.946, 10139996.054});
    c.heard.push_back({Heard("73"), 996.0});
    const std::string known = app::RenderWebPage(c);
    EXPECT_NE(known.find("2026-12-15 20:30:00 UTC</time>, 10141.000 kHz, 3 Char/min"), std::string::npos) << known;
    EXPECT_EQ(known.find("Hz audio"), std::string::npos);
    EXPECT_NE(known.find("<td class=\"hz\">10139.996 kHz</td><td class=\"text\">CQ"), std::string::npos) << known;
    EXPECT_NE(known.find("<td class=\"hz\">996.000 Hz</td><td class=\"text\">73"), std::string::npos) << known;

    c.radioHz.reset();
    const std::string unknown = app::RenderWebPage(c);
    EXPECT_NE(unknown.find("2026-12-15 20:30:00 UTC</time>, 1000.000 Hz audio, 3 Char/min"), std::string::npos)
        << unknown;
    EXPECT_EQ(unknown.find("10141.000 kHz"), std::string::npos);
}

}  // namespace
