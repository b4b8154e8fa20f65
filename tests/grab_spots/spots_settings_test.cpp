// [station] locator and antenna and the [spots] section of tamblin.conf: the
// values read back, defaults for what is missing or not valid.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "station/Config.h"

namespace {

station::SpotsSection Read(const std::string& text) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("tamblin.conf").toStdString();
    std::ofstream(path) << text;
    return station::ReadSpotsSection(station::Conf::LoadFrom(path));
}

TEST(SpotsSettings, LocatorsOfFourOrSixCharacters) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"FN42", true}, {"FN42hn", true}, {"jo62QM", true}, {"RR99XX", true}, {"SN42", false},
                 {"FN4", false}, {"FN42h", false}, {"FN42hy", false}, {"FNA2", false}, {"FN42hn00", false},
                 {"", false}};
    for (const Case& c : cases) EXPECT_EQ(station::IsLocator(c.text), c.ok) << c.text;
}

TEST(SpotsSettings, HostAndPort) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    } cases[] = {{"report.pskreporter.info:4739", "report.pskreporter.info", 4739},
                 {"127.0.0.1:14739", "127.0.0.1", 14739},
                 {"[::1]:4739", "::1", 4739},
                 {"::1:4739", nullptr, 0},
                 {"host", nullptr, 0},
                 {"host:", nullptr, 0},
                 {":4739", nullptr, 0},
                 {"host:0", nullptr, 0},
                 {"host:65536", nullptr, 0},
                 {"host:47x9", nullptr, 0}};
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        const bool ok = station::SplitHostPort(c.text, host, port);
        EXPECT_EQ(ok, c.host != nullptr) << c.text;
        if (ok && c.host) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(SpotsSettings, ReadWithDefaultsAndWrittenBack) {
    const station::SpotsSection none = Read("");
    EXPECT_FALSE(none.pskreporter);  // the operator opts in
    EXPECT_EQ(none.server, "report.pskreporter.info:4739");
    EXPECT_FLOAT_EQ(none.minConfidence, 0.6f);
    EXPECT_EQ(none.locator, "");

    const station::SpotsSection set = Read(
        "[station]\nlocator=FN42hn\nantenna=Inverted V at 12 m\n"
        "[spots]\npskreporter=true\nserver=report.pskreporter.info:14739\nmin_confidence=0.75\n");
    EXPECT_TRUE(set.pskreporter);
    EXPECT_EQ(set.locator, "FN42hn");
    EXPECT_EQ(set.antenna, "Inverted V at 12 m");
    EXPECT_EQ(set.server, "report.pskreporter.info:14739");
    EXPECT_FLOAT_EQ(set.minConfidence, 0.75f);

    const station::SpotsSection bad =
        Read("[station]\nlocator=FN4\n[spots]\npskreporter=yes\nserver=nowhere\nmin_confidence=1.5\n");
    EXPECT_EQ(bad.locator, "");
    EXPECT_FALSE(bad.pskreporter);
    EXPECT_EQ(bad.server, "report.pskreporter.info:4739");
    EXPECT_FLOAT_EQ(bad.minConfidence, 0.6f);

    QTemporaryDir dir;
    const std::string path = dir.filePath("tamblin.conf").toStdString();
    station::Conf conf(path);
    station::WriteSpotsSection(conf, set);
    ASSERT_TRUE(conf.Save());
    const station::SpotsSection back = station::ReadSpotsSection(station::Conf::LoadFrom(path));
    EXPECT_EQ(back.locator, set.locator);
    EXPECT_EQ(back.antenna, set.antenna);
    EXPECT_EQ(back.pskreporter, set.pskreporter);
    EXPECT_EQ(back.server, set.server);
    EXPECT_FLOAT_EQ(back.minConfidence, set.minConfidence);
}

}  // namespace
