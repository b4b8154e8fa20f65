// Saved prints: the time ruler against the audio clock, the picture against the
// receiver's images, the grab names, never overwriting, the after_save program
// and the warnings of a folder that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "grab/Grabber.h"
#include "app/Headless.h"
#include "grab/PrintPicture.h"
#include "rx/PrintClock.h"
#include "rx/RxState.h"
#include "station/StationState.h"
#include "support/HellAudio.h"
#include "support/PictureReader.h"
#include "tx/TxState.h"

namespace {

using app::GrabSettings;
using rx::UtcMs;

// UTC milliseconds of a calendar time, by the days-from-civil formula.
UtcMs Utc(int y, int mo, int d, int h, int mi, int s) {
    y -= mo <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t{era} * 146097 + doe - 719468;
    return ((days * 24 + h) * 60 + mi) * 60000 + s * 1000;
}

std::string Slurp(const QString& path) {
    std::ifstream f(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class PrintsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        rx::ResetRxState();
        tx::ResetTxState();
        station::ResetStationState();
    }
    // A receiver as the headless run makes it, fed `samples` from `start` on.
    std::unique_ptr<app::HeadlessReceiver> Receive(int mode, int sensitivity, const std::vector<int16_t>& samples,
                                                   UtcMs start, GrabSettings grab = {}) {
        app::HeadlessOptions o;
        o.speed = mode;
        o.sensitivity = sensitivity;
        if (grab.folder.empty()) grab.folder = dir.filePath("prints").toStdString();
        auto r = std::make_unique<app::HeadlessReceiver>(o, grab, [this](const std::string& w) { warnings.push_back(w); });
        r->StartUp();
        for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples)
            r->FeedBlock(&samples[i], start + static_cast<UtcMs>((i + rx::kBlockSamples) * 1000 / 11025));
        return r;
    }

    QTemporaryDir dir;
    std::vector<std::string> warnings;
};

// The ruler's ticks against the tick clock (ExpectedRulerTicks), with the label
// beside each labelled one.
TEST_F(PrintsTest, RulerTicksSitAtTheColumnsOfEachMinute) {
    struct Case {
        int mode;
        int seconds;
        int labelEvery;
        size_t minutes, labels;
    };
    // 11.5 minutes in mode 1 keep the last 11 on the print, 20:30 among them.
    for (const Case c : {Case{1, 690, 10, 11, 1}, Case{0, 200, 1, 3, 3}}) {
        SCOPED_TRACE(c.mode);
        SetUp();
        const UtcMs start = Utc(2026, 12, 15, 20, 27, 30);
        const int blocks = c.seconds * 11025 / rx::kBlockSamples;
        auto r = Receive(c.mode, 20, std::vector<int16_t>(static_cast<size_t>(blocks) * rx::kBlockSamples), start);
        const auto expected = testing_support::ExpectedRulerTicks(start, blocks, rx::kBlockSamples);
        const QImage ruler = app::RenderRuler(r->Clock(), c.mode);
        ASSERT_EQ(ruler.width(), 521);
        ASSERT_EQ(ruler.height(), app::kRulerHeight);
        EXPECT_EQ(testing_support::RulerMismatches(ruler, expected, c.labelEvery), 0);
        EXPECT_EQ(expected.size(), c.minutes);
        size_t labels = 0;
        for (const auto& t : expected) {
            if (t.minute % c.labelEvery) continue;
            ++labels;
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(t.minute / 60 % 24),
                          static_cast<int>(t.minute % 60));
            QImage label(app::TextWidth(text), 7, QImage::Format_RGB32);
            label.fill(0xFFFFFFFF);
            app::DrawText(label, 0, 0, text, true);
            const int lx = t.x + 3 + label.width() <= 521 ? t.x + 3 : t.x - 2 - label.width();
            EXPECT_EQ(ruler.copy(lx, 4, label.width(), 7), label) << text;
        }
        EXPECT_EQ(labels, c.labels);
    }
}

TEST_F(PrintsTest, PictureHoldsTheImagesAtFullSizeAndReadsAsTheWord) {
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        SetUp();
        const auto audio = testing_support::MakeHellAudio(mode, "  HELLO  ", 1.0, 1500, 0);
        const UtcMs start = Utc(2026, 12, 15, 20, 30, 0);
        // The transform gains with its length: mode 3 needs a quarter of mode 1's.
        auto r = Receive(mode, mode == 1 ? 6 : 3, audio, start);
        const app::SaveResult saved = r->SaveFinal();
        ASSERT_TRUE(saved.ok) << saved.error;

        QImage png(QString::fromStdString(saved.path));
        ASSERT_FALSE(png.isNull());
        const app::PictureLayout l = app::LayoutFor(521, 433, 600, 81);
        ASSERT_EQ(png.width(), 600);
        ASSERT_EQ(png.height(), 40 + 433 + app::kRulerHeight + 81);
        const platform::Canvas& print = r->Print();
        const platform::Canvas& waterfall = r->Waterfall();
        int mismatches = 0;
        for (int y = 0; y < 433; ++y)
            for (int x = 0; x < 521; ++x)
                mismatches += testing_support::PicturePixel(png, x, l.printTop + y) != print.Pixel(x, y);
        for (int y = 0; y < 81; ++y)
            for (int x = 0; x < 600; ++x)
                mismatches += testing_support::PicturePixel(png, x, l.waterfallTop + y) != waterfall.Pixel(x, y);
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(testing_support::ReadPicturePrint(png, 433, 3).text, "HELLO");

        // Named by the newest column: the end of the audio.
        const UtcMs end = start + static_cast<UtcMs>(audio.size() / rx::kBlockSamples * rx::kBlockSamples * 1000 / 11025);
        const std::time_t t = end / 1000;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char name[64];
        std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02dZ_1000.000Hz_%s.png", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, mode == 1 ? "3cpm" : "0.75cpm");
        EXPECT_EQ(QFileInfo(QString::fromStdString(saved.path)).fileName().toStdString(), name);
    }
}

TEST(GrabNames, TimeFrequencyAndMode) {
    struct Case {
        UtcMs time;
        float hz;
        int mode;
        const char* name;
    } cases[] = {
        {Utc(2026, 12, 15, 20, 30, 59) + 999, 1000.0f, 1, "20261215T2030Z_1000.000Hz_3cpm.png"},
        {Utc(2027, 1, 1, 0, 0, 0), 955.9020386f, 2, "20270101T0000Z_955.902Hz_1.5cpm.png"},
        {Utc(2026, 2, 28, 23, 59, 0), 1506.3444824f, 3, "20260228T2359Z_1506.344Hz_0.75cpm.png"},
        {Utc(2026, 6, 1, 7, 5, 0), 700.1953125f, 0, "20260601T0705Z_700.195Hz_ref.png"},
        // Times from damaged files keep the fixed form: held to 1970..9999.
        {Utc(0, 1, 1, 0, 0, 0), 1000.0f, 1, "19700101T0000Z_1000.000Hz_3cpm.png"},
        {Utc(-265083, 6, 1, 6, 36, 0), 1000.0f, 1, "19700101T0000Z_1000.000Hz_3cpm.png"},
        {Utc(12026, 1, 1, 0, 0, 0), 1000.0f, 1, "99991231T2359Z_1000.000Hz_3cpm.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::GrabFileName(c.time, c.hz, c.mode), c.name);
}

TEST_F(PrintsTest, ANameClashNeverOverwrites) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(0xFF102030);
    const QString folder = dir.filePath("p");
    QDir().mkpath(folder);
    {
        QFile f(folder + "/x.png");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const auto a = app::SaveNewPng(image, folder.toStdString(), "x.png");
    const auto b = app::SaveNewPng(image, folder.toStdString(), "x.png");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.path, (folder + "/x_2.png").toStdString());
    EXPECT_EQ(b.path, (folder + "/x_3.png").toStdString());
    EXPECT_EQ(Slurp(folder + "/x.png"), "keep me");
    EXPECT_EQ(QImage(QString::fromStdString(b.path)), image);
}

TEST_F(PrintsTest, AfterSaveGetsThePathAsItsOnlyArgumentWithoutAShell) {
    const QString out = dir.filePath("args.txt");
    const QString script = dir.filePath("upload");
    {
        std::ofstream s(script.toStdString());
        s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.toStdString() << "'\n";
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A shell would split this path and run the part after ";".
    const QString folder = dir.filePath("my prints; touch INJECTED");
    app::Grabber g(GrabSettings{10, folder.toStdString(), script.toStdString()},
                   [this](const std::string& w) { warnings.push_back(w); });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    const auto r = g.Save(image, Utc(2026, 12, 15, 20, 30, 0), 1000.0f, 1);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.path, (folder + "/20261215T2030Z_1000.000Hz_3cpm.png").toStdString());
    for (int i = 0; i < 250 && Slurp(out).find('\n', 2) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Slurp(out), "1\n" + r.path + "\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("INJECTED")));
    EXPECT_FALSE(QFile::exists("INJECTED"));
    EXPECT_TRUE(warnings.empty());
}

// Whether process `pid` still runs: it exists and is no zombie.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> Pids(const QString& path) {
    std::vector<pid_t> pids;
    std::ifstream in(path.toStdString());
    for (long p; in >> p;) pids.push_back(static_cast<pid_t>(p));
    return pids;
}

// An upload that hangs: while it runs, later saves start no second one (one
// warning says so); past [grab] hook_timeout_s it is ended together with
// what it started, and the next save starts the program again.
TEST_F(PrintsTest, AHungAfterSaveNeverPilesUpAndIsEndedAfterItsTime) {
    const QString started = dir.filePath("started.txt");
    const QString children = dir.filePath("children.txt");
    const QString script = dir.filePath("upload");
    {
        std::ofstream s(script.toStdString());
        s << "#!/bin/sh\necho $$ >> '" << started.toStdString() << "'\nsleep 600 &\necho $! >> '"
          << children.toStdString() << "'\nwait\n";
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GrabSettings settings{10, dir.filePath("prints").toStdString(), script.toStdString()};
    settings.hookTimeoutS = 1;
    app::Grabber g(settings, [this](const std::string& w) { warnings.push_back(w); });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    auto waitFor = [&](auto done, int ms) {
        for (int i = 0; i < ms / 20 && !done(); ++i) {
            g.Due(Utc(2026, 12, 15, 20, 0, 0));  // as every analysis tick calls it
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };

    ASSERT_TRUE(g.Save(image, Utc(2026, 12, 15, 20, 30, 0), 1000.0f, 1).ok);
    ASSERT_TRUE(waitFor([&] { return Pids(children).size() == 1; }, 5000));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(g.Save(image, Utc(2026, 12, 15, 20, 30 + i, 0), 1000.0f, 1).ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Pids(started).size(), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("still running"), std::string::npos) << warnings[0];

    // Ended after its second, with the sleep it started.
    const pid_t hook = Pids(started).at(0), child = Pids(children).at(0);
    EXPECT_TRUE(waitFor([&] { return !Alive(hook) && !Alive(child); }, 8000));
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[1].find("hook_timeout_s"), std::string::npos) << warnings[1];

    ASSERT_TRUE(g.Save(image, Utc(2026, 12, 15, 20, 40, 0), 1000.0f, 1).ok);
    EXPECT_TRUE(waitFor([&] { return Pids(started).size() == 2; }, 5000));
    for (pid_t p : Pids(children)) kill(p, SIGKILL);
    for (pid_t p : Pids(started)) kill(p, SIGKILL);
}

TEST_F(PrintsTest, AFolderThatCannotBeWrittenWarnsOnceUntilASaveWorks) {
    // A plain file where the folder should be: nothing can be made inside it.
    const QString blocker = dir.filePath("prints");
    auto block = [&] {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    block();
    app::Grabber g(GrabSettings{10, (blocker + "/today").toStdString(), ""},
                   [this](const std::string& w) { warnings.push_back(w); });
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    UtcMs t = Utc(2026, 12, 15, 20, 30, 0);
    EXPECT_FALSE(g.Save(image, t, 1000.0f, 1).ok);
    EXPECT_FALSE(g.Save(image, t += 600000, 1000.0f, 1).ok);
    EXPECT_EQ(warnings.size(), 1u);
    // The operator makes room: the next save is tried again and works.
    QFile::remove(blocker);
    EXPECT_TRUE(g.Save(image, t += 600000, 1000.0f, 1).ok);
    EXPECT_EQ(warnings.size(), 1u);
    // A new failure after a good save is a new warning.
    QDir(blocker).removeRecursively();
    block();
    EXPECT_FALSE(g.Save(image, t += 600000, 1000.0f, 1).ok);
    EXPECT_EQ(warnings.size(), 2u);
}

TEST_F(PrintsTest, AFullDiskLeavesNoPartOfAFile) {
    // A file size limit makes writes fail as a full disk does.
    QImage image(600, 578, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7 + y, y * 13 ^ x, x ^ y));
    const std::string folder = dir.filePath("full").toStdString();
    app::Grabber g(GrabSettings{10, folder, ""}, [this](const std::string& w) { warnings.push_back(w); });
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto r1 = g.Save(image, Utc(2026, 12, 15, 20, 30, 0), 1000.0f, 1);
    const auto r2 = g.Save(image, Utc(2026, 12, 15, 20, 40, 0), 1000.0f, 1);
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(r1.ok);
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).entryList(QDir::Files).isEmpty());
}

// A folder watcher (an uploader) polling all the time never meets a print
// shorter than it ends up: each appears whole under its name.
TEST_F(PrintsTest, AWatcherNeverSeesAShortPrint) {
    QImage image(600, 566, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 7 + y, y * 13 ^ x, x ^ y));
    const std::string folder = dir.filePath("watched").toStdString();
    QDir().mkpath(QString::fromStdString(folder));
    std::atomic<bool> done{false};
    std::map<std::string, std::set<qint64>> seen;  // name -> sizes seen
    std::thread watcher([&] {
        for (bool last = false; !last;) {
            last = done.load();  // one more look once the saves are done
            for (const QFileInfo& fi : QDir(QString::fromStdString(folder)).entryInfoList({"*.png"}, QDir::Files))
                seen[fi.fileName().toStdString()].insert(QFileInfo(fi.filePath()).size());
        }
    });
    app::Grabber g(GrabSettings{1, folder, ""}, [this](const std::string& w) { warnings.push_back(w); });
    UtcMs t = Utc(2026, 12, 15, 20, 30, 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(g.Save(image, t += 60000, 1000.0f, 1).ok);
    done = true;
    watcher.join();
    ASSERT_EQ(seen.size(), 20u);
    for (const auto& [name, sizes] : seen) {
        const qint64 final = QFileInfo(QString::fromStdString(folder + "/" + name)).size();
        EXPECT_EQ(sizes, std::set<qint64>{final}) << name;
    }
    EXPECT_TRUE(warnings.empty());
}

// The system's reason for a folder that cannot be made: a read-only file
// system says so.
TEST_F(PrintsTest, AFolderThatCannotBeMadeGivesTheSystemsReason) {
    const QString ro = dir.filePath("ro");
    QDir().mkpath(ro);
    if (mount("tamblin-test", ro.toUtf8().constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only file system here: " << std::strerror(errno);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(0xFFFFFFFF);
    const auto r = app::SaveNewPng(image, (ro + "/prints").toStdString(), "x.png");
    umount(ro.toUtf8().constData());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot create the folder " + (ro + "/prints").toStdString() + ": Read-only file system");
}

TEST(GrabTimes, SavesFallOnWholePeriodsOfUtc) {
    app::Grabber g(GrabSettings{10, "", ""}, nullptr);
    const UtcMs base = Utc(2026, 12, 15, 20, 27, 30);
    struct Step {
        UtcMs at;
        bool due;
    } steps[] = {
        {base, false},                                  // first time seen
        {Utc(2026, 12, 15, 20, 29, 59) + 999, false},
        {Utc(2026, 12, 15, 20, 30, 0), true},
        {Utc(2026, 12, 15, 20, 30, 1), false},
        {Utc(2026, 12, 15, 20, 39, 59), false},
        {Utc(2026, 12, 15, 20, 40, 2), true},
        {Utc(2026, 12, 15, 21, 15, 0), true},          // after a gap: one save, not five
        {Utc(2026, 12, 15, 21, 19, 0), false},
        {Utc(2026, 12, 15, 21, 20, 0), true},
    };
    for (const Step& s : steps) EXPECT_EQ(g.Due(s.at), s.due) << app::FormatUtc(s.at);
    app::Grabber off(GrabSettings{0, "", ""}, nullptr);
    EXPECT_FALSE(off.Due(base));
    EXPECT_FALSE(off.Due(base + 86400000));
}

}  // namespace
