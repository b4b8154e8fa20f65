// The grabber's web page: escaping, the page checked by tidy as HTML5 with the
// hostile texts a message off the air may hold, the last 20 messages and 24
// prints newest first, and latest.png/index.html written beside each save.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include "grab/Grabber.h"
#include "grab/WebPage.h"
#include "support/Process.h"

namespace {

using rx::UtcMs;

constexpr UtcMs k20261215T2030 = 1797366600000;  // 2026-12-15 20:30:00 UTC

std::string Slurp(const QString& path) {
    std::ifstream f(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A message read at `time`: every character sure but those at `unsure` positions.
rx::HeardMessage Message(const std::string& text, UtcMs time, const std::vector<size_t>& unsure = {}) {
    rx::HeardMessage m;
    m.finished = true;
    for (size_t i = 0; i < text.size(); ++i) {
        bool u = false;
        for (size_t k : unsure) u |= k == i;
        m.chars.push_back(rx::ReadChar{text[i], u ? 0.3f : 0.9f, time + static_cast<UtcMs>(i) * 10000});
    }
    m.endTime = time + static_cast<UtcMs>(text.size()) * 10000;
    return m;
}

// tidy's complaints about `html` (empty when it is clean HTML5), or why tidy did not run.
std::string Tidy(const QTemporaryDir& dir, const std::string& html) {
    const QString page = dir.filePath("tidy-me.html");
    const QString errors = dir.filePath("tidy-errors.txt");
    std::ofstream(page.toStdString(), std::ios::binary) << html;
    testing_support::Child tidy({"tidy", "-q", "-e", "-f", errors.toStdString(), page.toStdString()}, "/dev/null");
    const int code = tidy.Wait(30000);
    const std::string said = Slurp(errors);
    if (code != 0 && said.empty()) return "tidy exit code " + std::to_string(code);
    return said;
}

TEST(WebPage, EscapeHtml) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"CQ DE N0CALL", "CQ DE N0CALL"},
        {"<b>&\"", "&lt;b&gt;&amp;&quot;"},
        {"'&amp;'", "&#39;&amp;amp;&#39;"},
        {"</td><script>x</script>", "&lt;/td&gt;&lt;script&gt;x&lt;/script&gt;"},
        {"a\tb\nc", "a\tb\nc"},
        {std::string("a\0b\x1b\x7f", 5), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"DL1ABC/p \xC3\xA4", "DL1ABC/p \xC3\xA4"},  // UTF-8 passes as it is
    };
    for (const Case& c : cases) EXPECT_EQ(app::EscapeHtml(c.in), c.out) << c.in;
}

TEST(WebPage, ValidHtml5WithEveryTextEscapedNewestFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    app::WebPageContent c;
    c.callsign = "N0<CALL>&\"";
    c.printFile = "20261215T2030Z_1000.000Hz_3cpm.png";
    c.printWidth = 600;
    c.printHeight = 566;
    c.newest = k20261215T2030 + 12000;
    c.audioHz = 1000.0;
    c.speedIndex = 1;
    c.refreshMinutes = 10;
    c.minConfidence = 0.5f;
    // 25 messages, M00 the oldest; M23 holds markup, M24 an unsure "0".
    for (int i = 0; i < 25; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "M%02d", i);
        c.heard.push_back({Message(text, k20261215T2030 - (25 - i) * 60000), 1000.0 + i});
    }
    c.heard[23] = {Message("CQ <b>&\" </td><script>", k20261215T2030 - 2 * 60000), 996.0};
    c.heard[24] = {Message("CQ DE N0CALL", k20261215T2030 - 60000, {6, 7}), 1004.0};
    for (int i = 0; i < 30; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "20261215T%02d%02dZ_1000.000Hz_3cpm.png", 20 - i / 60, 59 - i % 60);
        c.prints.push_back(name);
    }
    const std::string html = app::RenderWebPage(c);

    EXPECT_EQ(Tidy(dir, html), "") << html;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<meta http-equiv=\"refresh\" content=\"600\">"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(html.find("N0<CALL>"), std::string::npos);
    EXPECT_NE(html.find("<title>N0&lt;CALL&gt;&amp;&quot; grabber</title>"), std::string::npos);

    // The newest print at 1:1, and its time, frequency and mode.
    EXPECT_NE(html.find("<img class=\"print\" id=\"print\" src=\"20261215T2030Z_1000.000Hz_3cpm.png\" width=\"600\" "
                        "height=\"566\""),
              std::string::npos);
    EXPECT_NE(html.find("<time datetime=\"2026-12-15T20:30:12Z\">2026-12-15 20:30:12 UTC</time>, 1000.000 Hz audio, "
                        "3 Char/min"),
              std::string::npos);

    // 20 messages, newest first: M24, M23, then M22 down to M05.
    EXPECT_EQ(Count(html, "<tr><td>"), 20);
    const auto newest = html.find("CQ DE <span class=\"unsure\">N0</span>CALL</td>");
    const auto hostile = html.find("<td class=\"text\">CQ &lt;b&gt;&amp;&quot; &lt;/td&gt;&lt;script&gt;</td>");
    ASSERT_NE(newest, std::string::npos);
    ASSERT_NE(hostile, std::string::npos);
    EXPECT_LT(newest, hostile);
    EXPECT_LT(hostile, html.find(">M22<"));
    EXPECT_LT(html.find(">M22<"), html.find(">M05<"));
    EXPECT_EQ(html.find(">M04<"), std::string::npos);
    EXPECT_NE(html.find("<td><time datetime=\"2026-12-15T20:29:00Z\">2026-12-15 20:29:00 UTC</time></td>"
                        "<td class=\"hz\">1004.000 Hz</td>"),
              std::string::npos);

    // 24 links, newest first: 20:59 down to 20:36.
    EXPECT_EQ(Count(html, "<li><a href="), 24);
    EXPECT_NE(html.find("<li><a href=\"20261215T2059Z_1000.000Hz_3cpm.png\">20261215T2059Z_1000.000Hz_3cpm.png</a>"),
              std::string::npos);
    EXPECT_LT(html.find("T2059Z"), html.find("T2036Z"));
    EXPECT_EQ(html.find("T2035Z"), std::string::npos);

    // Nothing heard, no auto-save: still valid, and no reload.
    app::WebPageContent empty;
    empty.printFile = "20261215T2030Z_1000.000Hz_3cpm.png";
    empty.printWidth = 600;
    empty.printHeight = 189;
    empty.speedIndex = 0;
    const std::string quiet = app::RenderWebPage(empty);
    EXPECT_EQ(Tidy(dir, quiet), "") << quiet;
    EXPECT_EQ(quiet.find("http-equiv"), std::string::npos);
    EXPECT_NE(quiet.find("Nothing read yet."), std::string::npos);
    EXPECT_NE(quiet.find("Aircraft Ref. Mode"), std::string::npos);
}

TEST(WebPage, SavedPrintsAreTheGrabNamesNewestFirst) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* n : {"20261215T2030Z_1000.000Hz_3cpm.png", "20261215T2030Z_1000.000Hz_3cpm_2.png",
                          "20261214T2359Z_1000.000Hz_ref.png", "20261215T0000Z_1003.000Hz_0.75cpm.png", "latest.png",
                          "mine.png", "20261215T2031Z_notes.txt"})
        QFile(dir.filePath(n)).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("20261215T2040Z_folder.png");
    EXPECT_EQ(app::SavedPrints(dir.path().toStdString()),
              (std::vector<std::string>{"20261215T2030Z_1000.000Hz_3cpm_2.png", "20261215T2030Z_1000.000Hz_3cpm.png",
                                        "20261215T0000Z_1003.000Hz_0.75cpm.png", "20261214T2359Z_1000.000Hz_ref.png"}));
}

class WebGrabberTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QImage Picture(int shade) {
        QImage image(600, 566, QImage::Format_RGB32);
        image.fill(QColor(shade, shade, shade));
        return image;
    }
    QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir dir;
    std::vector<std::string> warnings;
};

TEST_F(WebGrabberTest, EachSaveWritesLatestPngAndThePageBesideIt) {
    const QString folder = dir.filePath("prints");
    app::Grabber g(app::GrabSettings{10, folder.toStdString(), "", true},
                   [this](const std::string& w) { warnings.push_back(w); });
    g.SetCallsign("N0CALL");
    g.Web().AddHeard(Message("CQ <b>&\"", k20261215T2030 - 60000), 1003.946);

    const app::SaveResult first = g.Save(Picture(200), k20261215T2030, 1000.0f, 1);
    ASSERT_TRUE(first.ok) << first.error;
    const app::SaveResult second = g.Save(Picture(100), k20261215T2030 + 600000, 1000.0f, 1);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(warnings.empty());

    // Only the prints, the copy and the page: no temporary file left behind.
    EXPECT_EQ(Files(folder), QStringList({"20261215T2030Z_1000.000Hz_3cpm.png", "20261215T2040Z_1000.000Hz_3cpm.png",
                                          "index.html", "latest.png"}));
    const std::string latest = Slurp(folder + "/latest.png");
    EXPECT_EQ(latest, Slurp(QString::fromStdString(second.path)));
    EXPECT_NE(latest, Slurp(QString::fromStdString(first.path)));

    const std::string page = Slurp(folder + "/index.html");
    EXPECT_EQ(Tidy(dir, page), "");
    EXPECT_NE(page.find("src=\"20261215T2040Z_1000.000Hz_3cpm.png\" width=\"600\" height=\"566\""), std::string::npos);
    EXPECT_NE(page.find("2026-12-15 20:40:00 UTC"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"600\">"), std::string::npos);
    EXPECT_NE(page.find("<title>N0CALL grabber</title>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"hz\">1003.946 Hz</td><td class=\"text\">CQ &lt;b&gt;&amp;&quot;</td>"),
              std::string::npos);
    EXPECT_LT(page.find("<li><a href=\"20261215T2040Z"), page.find("<li><a href=\"20261215T2030Z"));

    // Web off: prints only.
    const QString plain = dir.filePath("plain");
    app::Grabber off(app::GrabSettings{10, plain.toStdString(), "", false}, nullptr);
    ASSERT_TRUE(off.Save(Picture(0), k20261215T2030, 1000.0f, 1).ok);
    EXPECT_EQ(Files(plain), QStringList({"20261215T2030Z_1000.000Hz_3cpm.png"}));
}

TEST_F(WebGrabberTest, APageThatCannotBeWrittenWarnsOnceAndThePrintsGoOn) {
    const QString folder = dir.filePath("prints");
    ASSERT_TRUE(QDir().mkpath(folder + "/index.html"));  // a folder where the page should go
    app::Grabber g(app::GrabSettings{10, folder.toStdString(), "", true},
                   [this](const std::string& w) { warnings.push_back(w); });
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.Save(Picture(50 * i), k20261215T2030 + i * 600000, 1000.0f, 1).ok);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Web page not written: cannot write " + folder.toStdString() + "/index.html", 0), 0u)
        << warnings[0];
    EXPECT_EQ(QDir(folder).entryList({"2026*.png"}, QDir::Files).size(), 3);

    // Once it can be written again, it is, and a later failure warns again.
    ASSERT_TRUE(QDir(folder + "/index.html").removeRecursively());
    EXPECT_TRUE(g.Save(Picture(1), k20261215T2030 + 3 * 600000, 1000.0f, 1).ok);
    EXPECT_TRUE(QFileInfo(folder + "/index.html").isFile());
    EXPECT_EQ(warnings.size(), 1u);
    ASSERT_TRUE(QFile::remove(folder + "/index.html"));
    ASSERT_TRUE(QDir().mkpath(folder + "/index.html"));
    EXPECT_TRUE(g.Save(Picture(2), k20261215T2030 + 4 * 600000, 1000.0f, 1).ok);
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(WebGrabberTest, LinksPlantedAsThePageOrTheCopyAreReplacedNotFollowed) {
    // Someone who can write the prints folder plants links where the page and
    // the copy go, aiming at files of the operator's.
    const QString folder = dir.filePath("prints");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string victims[] = {dir.filePath("victim.html").toStdString(), dir.filePath("victim.png").toStdString()};
    for (const std::string& v : victims) std::ofstream(v) << "the operator's own file\n";
    ASSERT_TRUE(QFile::link(QString::fromStdString(victims[0]), folder + "/index.html"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(victims[1]), folder + "/latest.png"));

    app::Grabber g(app::GrabSettings{10, folder.toStdString(), "", true},
                   [this](const std::string& w) { warnings.push_back(w); });
    g.Web().AddHeard(Message("CQ", k20261215T2030 - 60000), 1000.0);
    const app::SaveResult r = g.Save(Picture(120), k20261215T2030, 1000.0f, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(warnings.empty());

    for (const std::string& v : victims) EXPECT_EQ(Slurp(QString::fromStdString(v)), "the operator's own file\n") << v;
    for (const char* name : {"/index.html", "/latest.png"}) {
        const QFileInfo info(folder + name);
        EXPECT_FALSE(info.isSymLink()) << name;
        EXPECT_TRUE(info.isFile()) << name;
    }
    EXPECT_EQ(Slurp(folder + "/latest.png"), Slurp(QString::fromStdString(r.path)));
    EXPECT_NE(Slurp(folder + "/index.html").find("<td class=\"text\">CQ</td>"), std::string::npos);
}

// The folder is listed when the page is first written there, not at every save
// (a day of saves once a minute is 1440 prints); each save joins the list.
TEST_F(WebGrabberTest, TheFolderIsListedOnceAndEachSaveJoinsTheList) {
    const QString folder = dir.filePath("prints");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + "/20261214T1200Z_1000.000Hz_3cpm.png").open(QIODevice::WriteOnly);
    app::Grabber g(app::GrabSettings{10, folder.toStdString(), "", true},
                   [this](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(g.Save(Picture(10), k20261215T2030, 1000.0f, 1).ok);
    const std::string first = Slurp(folder + "/index.html");
    EXPECT_EQ(Count(first, "<li><a href="), 2);
    EXPECT_LT(first.find(">20261215T2030Z"), first.find(">20261214T1200Z"));

    // A file put there by hand after that is not looked for.
    QFile(folder + "/20261215T2035Z_1000.000Hz_3cpm.png").open(QIODevice::WriteOnly);
    ASSERT_TRUE(g.Save(Picture(20), k20261215T2030 + 600000, 1000.0f, 1).ok);
    const std::string second = Slurp(folder + "/index.html");
    EXPECT_EQ(Count(second, "<li><a href="), 3);
    EXPECT_EQ(second.find("T2035Z"), std::string::npos);
    EXPECT_LT(second.find(">20261215T2040Z"), second.find(">20261215T2030Z"));
    EXPECT_LT(second.find(">20261215T2030Z"), second.find(">20261214T1200Z"));
    EXPECT_TRUE(warnings.empty());
}

TEST(WebPublisher, KeepsTheLastTwentyMessages) {
    app::WebPublisher web;
    for (int i = 0; i < 23; ++i) web.AddHeard(Message("M" + std::to_string(i), k20261215T2030 + i), 1000.0 + i);
    ASSERT_EQ(web.Heard().size(), 20u);
    EXPECT_EQ(web.Heard().front().message.chars[1].ch, '3');
    EXPECT_EQ(web.Heard().back().audioHz, 1022.0);
}

}  // namespace
