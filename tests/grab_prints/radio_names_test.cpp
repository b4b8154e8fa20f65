// Prints named by the radio frequency, in whole hertz, when the dial is known.
#include <gtest/gtest.h>

#include <optional>

#include "grab/Grabber.h"

namespace {

TEST(GrabNames, TheRadioFrequencyInWholeHertzReplacesTheAudioOne) {
    const rx::UtcMs t = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000;  // 2026-12-15 20:30 UTC
    struct Case {
        float audioHz;
        std::optional<double> radioHz;
        int mode;
        const char* name;
    } cases[] = {
        {1000.0f, 10141000.0, 1, "20261215T2030Z_10141000Hz_3cpm.png"},
        {1000.0f, 10139000.0, 3, "20261215T2030Z_10139000Hz_0.75cpm.png"},
        {1506.3444824f, 7041506.3444824, 2, "20261215T2030Z_7041506Hz_1.5cpm.png"},
        {955.9020386f, 475155.9020386, 0, "20261215T2030Z_475156Hz_ref.png"},
        {1000.0f, std::nullopt, 1, "20261215T2030Z_1000.000Hz_3cpm.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::GrabFileName(t, c.audioHz, c.mode, c.radioHz), c.name);
}

}  // namespace
