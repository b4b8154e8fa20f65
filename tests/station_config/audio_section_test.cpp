// [audio] and [files] recordings in tamblin.conf: what is read, what is refused
// (with one line on stderr) and kept at its default, and the round trip.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <string>

#include "station/Config.h"

namespace {

using station::Conf;

struct AudioCase {
    const char* text;  // the [audio] section's lines
    platform::AudioSettings want;
    int complaints;
};

platform::AudioSettings A(std::string in, std::string out, int rate, int rx, int tx) {
    platform::AudioSettings a;
    a.input = std::move(in);
    a.output = std::move(out);
    a.rate = rate;
    a.rxPpm = rx;
    a.txPpm = tx;
    return a;
}

bool Same(const platform::AudioSettings& a, const platform::AudioSettings& b) {
    return a.input == b.input && a.output == b.output && a.rate == b.rate && a.rxPpm == b.rxPpm && a.txPpm == b.txPpm;
}

TEST(AudioSection, ValuesAreReadWithinTheirRangesAndOthersKeepTheDefault) {
    const AudioCase cases[] = {
        {"", A("default", "default", 0, 0, 0), 0},
        {"input=pulse:alsa_input.usb-0d8c_USB_Sound_Device-00.mono-fallback\noutput=alsa:hw:1,0\nrate=48000\n"
         "rx_ppm=-1000\ntx_ppm=1000\n",
         A("pulse:alsa_input.usb-0d8c_USB_Sound_Device-00.mono-fallback", "alsa:hw:1,0", 48000, -1000, 1000), 0},
        {"input=hw:1,0\noutput=pulse:\nrate=4000\nrx_ppm=1001\ntx_ppm=fast\n", A("default", "default", 0, 0, 0), 5},
        {"input=default\nrate=0\nrate=192001\n", A("default", "default", 0, 0, 0), 1},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const AudioCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.filePath("t.conf").toStdString();
        std::ofstream(path) << "[audio]\n" << c.text;
        ::testing::internal::CaptureStderr();
        const platform::AudioSettings got = station::ReadAudioSection(Conf::LoadFrom(path));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Same(got, c.want)) << got.input << " " << got.output << " " << got.rate << " " << got.rxPpm << " "
                                       << got.txPpm;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.complaints) << err;
    }
}

TEST(AudioSection, WrittenValuesReadBackAndTheRecordingsFolderExpandsHome) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("tamblin.conf").toStdString();
    Conf conf(path);
    const platform::AudioSettings a = A("pulse:radio.monitor", "pulse:radio", 44100, 12, -7);
    station::WriteAudioSection(conf, a);
    ASSERT_TRUE(conf.Save());
    EXPECT_TRUE(Same(station::ReadAudioSection(Conf::LoadFrom(path)), a));

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(station::RecordingsSetting(Conf::LoadFrom(path)), "~/tamblin/recordings");
    EXPECT_EQ(station::RecordingsFolder(Conf::LoadFrom(path)), std::string(home) + "/tamblin/recordings");
    for (auto [setting, folder] : {std::pair<std::string, std::string>{"/srv/band", "/srv/band"},
                                   {"~/rec", std::string(home) + "/rec"},
                                   {"rec~/x", "rec~/x"}}) {
        Conf c(path);
        station::WriteRecordingsSetting(c, setting);
        ASSERT_TRUE(c.Save());
        EXPECT_EQ(station::RecordingsSetting(Conf::LoadFrom(path)), setting);
        EXPECT_EQ(station::RecordingsFolder(Conf::LoadFrom(path)), folder);
    }
}

}  // namespace
