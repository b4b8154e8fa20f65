// The radio's frequency: [rig] rigctld and its default through the keying, and
// the radio frequency of an audio frequency in each kind of mode.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <optional>
#include <string>

#include "station/Config.h"
#include "station/PttSettings.h"
#include "station/Rig.h"

namespace {

station::PttSettings Keying(station::PttMethod method, const std::string& rigctld = "127.0.0.1:4532") {
    station::PttSettings p;
    p.method = method;
    p.rigctld = rigctld;
    return p;
}

TEST(RigSection, TheDialIsReadFromTheSettingElseFromTheKeyingRigctld) {
    using station::PttMethod;
    const std::optional<std::string> absent;
    struct Case {
        const char* file;  // [rig] section lines
        station::PttSettings ptt;
        const char* dial;  // "" none
        bool shared;
    } cases[] = {
        {"", Keying(PttMethod::Rigctld, "192.168.1.5:4532"), "192.168.1.5:4532", true},
        {"", Keying(PttMethod::Serial), "", false},
        {"", Keying(PttMethod::None), "", false},
        {"rigctld=127.0.0.1:4533\n", Keying(PttMethod::Serial), "127.0.0.1:4533", false},
        {"rigctld=127.0.0.1:4533\n", Keying(PttMethod::Rigctld, "127.0.0.1:4532"), "127.0.0.1:4533", false},
        {"rigctld=127.0.0.1:4532\n", Keying(PttMethod::Rigctld, "127.0.0.1:4532"), "127.0.0.1:4532", true},
        {"rigctld=127.0.0.1:4532\n", Keying(PttMethod::Cm108), "127.0.0.1:4532", false},
        {"rigctld=none\n", Keying(PttMethod::Rigctld), "", false},
        {"rigctld=\n", Keying(PttMethod::Rigctld), "", false},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("tamblin.conf").toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " method " + station::PttMethodName(c.ptt.method));
        std::ofstream(path) << "[rig]\n" << c.file;
        const std::string dial = station::DialRigctld(station::ReadRigSection(station::Conf::LoadFrom(path)), c.ptt);
        EXPECT_EQ(dial, c.dial);
        EXPECT_EQ(station::DialSharesKeying(dial, c.ptt), c.shared);
    }
}

TEST(RigSection, WrittenValuesReadBackAndRemovingRestoresTheDefault) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("tamblin.conf").toStdString();
    std::ofstream(path) << "[ptt]\nmethod=rigctld\n";
    for (const std::optional<std::string>& value :
         {std::optional<std::string>("10.0.0.2:4532"), std::optional<std::string>(""), std::optional<std::string>()}) {
        station::Conf conf(path);
        station::WriteRigSection(conf, value);
        ASSERT_TRUE(conf.Save());
        const station::Conf back = station::Conf::LoadFrom(path);
        EXPECT_EQ(station::ReadRigSection(back), value);
        EXPECT_EQ(back.Text("ptt", "method"), "rigctld") << "other sections are kept";
    }
}

// Hamlib's mode names: the sideband says whether the audio adds to the dial or
// is taken from it; any other mode has no single radio frequency for a tone.
TEST(RadioFrequency, DialPlusAudioInUpperModesMinusInLowerNothingElsewhere) {
    struct Case {
        std::optional<int64_t> dial;
        const char* mode;
        double audio;
        std::optional<double> want;
    } cases[] = {
        {10140000, "USB", 1000.0, 10141000.0},
        {10140000, "PKTUSB", 1000.0, 10141000.0},
        {10140000, "USBD1", 1000.0, 10141000.0},
        {10140000, "USBD3", 1000.0, 10141000.0},
        {10140000, "ECSSUSB", 1000.0, 10141000.0},
        {10140000, "LSB", 1000.0, 10139000.0},
        {10140000, "PKTLSB", 1000.0, 10139000.0},
        {7040000, "LSBD2", 1506.3444824, 7038493.6555176},
        {7040000, "ECSSLSB", 700.1953125, 7039299.8046875},
        {474200, "USB", 955.9020386, 475155.9020386},
        {10140000, "CW", 1000.0, std::nullopt},
        {10140000, "CWR", 1000.0, std::nullopt},
        {10140000, "AM", 1000.0, std::nullopt},
        {10140000, "FM", 1000.0, std::nullopt},
        {10140000, "RTTY", 1000.0, std::nullopt},
        {10140000, "PKTFM", 1000.0, std::nullopt},
        {10140000, "usb", 1000.0, std::nullopt},  // rigctld's names are capitals
        {10140000, "", 1000.0, std::nullopt},
        {std::nullopt, "USB", 1000.0, std::nullopt},
        // The dial below the tone in a lower sideband: no frequency on the air.
        {500, "LSB", 1000.0, std::nullopt},
        {1000, "PKTLSB", 1000.0, std::nullopt},
        {0, "USB", 1000.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.dial.value_or(-1)));
        const std::optional<double> got = station::RadioFrequency(c.dial, c.mode, c.audio);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.want, 1e-6);
        }
    }
}

TEST(RadioFrequency, KilohertzTextHasWholeHertz) {
    EXPECT_EQ(station::KilohertzText(10141000.0), "10141.000 kHz");
    EXPECT_EQ(station::KilohertzText(10139000.0), "10139.000 kHz");
    EXPECT_EQ(station::KilohertzText(475155.9020386), "475.156 kHz");
    EXPECT_EQ(station::KilohertzText(7038493.4), "7038.493 kHz");
    EXPECT_EQ(station::KilohertzText(136999.5), "137.000 kHz");
}

}  // namespace
