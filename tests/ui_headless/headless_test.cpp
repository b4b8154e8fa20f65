// The headless receiver as an operator runs it: the tamblin program with
// --headless, no display at all, replaying a recording of Hell text made by the
// transmitter's own synthesis. Its final picture reads back as the word, its
// print is the window's print pixel for pixel for the same audio, and its ruler
// follows the start time in the recording's name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "ui/HeardWindow.h"
#include "ui/OptionsDialog.h"
#include "grab/PrintPicture.h"
#include "ui/WindowPrints.h"
#include "station/Config.h"
#include "platform/SoundFile.h"
#include "platform/linux/SoundFiles.h"
#include "support/HellAudio.h"
#include "support/PictureReader.h"
#include "support/Process.h"
#include "support/WindowFixture.h"

namespace {

using testing_support::PicturePixel;

class HeadlessTest : public testing_support::WindowFixture {
protected:
    // Writes a recording named for its UTC start, 20261215T<hhmmss>Z_1000Hz.wav.
    std::string WriteRecording(const std::string& hhmmss, const std::vector<int16_t>& samples) {
        const std::string path = dir_.filePath(QString::fromStdString("20261215T" + hhmmss + "Z_1000Hz.wav")).toStdString();
        std::string error;
        auto w = platform::CreateRecording(path, &error);
        EXPECT_TRUE(w) << error;
        if (w) {
            EXPECT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
            w->Close();
        }
        return path;
    }
    // Runs tamblin --headless --fast on it, without any display; the one
    // picture it saves, loaded.
    QImage RunHeadless(const std::string& wav, int mode, int sensitivity, std::string* name) {
        const std::string out = dir_.filePath("prints").toStdString();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
        testing_support::Child child({TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav, "--fast",
                                      "--speed", std::to_string(mode), "--sensitivity", std::to_string(sensitivity),
                                      "--out", out});
        EXPECT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(240000), 0);
        const QStringList files = QDir(QString::fromStdString(out)).entryList({"*.png"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(" ").toStdString();
        if (files.isEmpty()) return {};
        *name = files.front().toStdString();
        return QImage(QString::fromStdString(out) + "/" + files.front());
    }
    // The same samples through the window: its capture device, its pump and its
    // analysis timer's handler, block by block.
    void ReceiveInWindow(int mode, int sensitivity, const std::vector<int16_t>& samples) {
        TForm1& f = MakeForm();
        f.TrackBar1->setValue(sensitivity);
        f.RadioGroup3->SetItemIndex(mode);
        f.RadioGroup3Click();
        for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples) {
            capture.Feed(&samples[i], rx::kBlockSamples);
            f.Timer3Timer();
            f.Timer1Timer();
        }
    }
};

TEST_F(HeadlessTest, FastReplayPrintsTheWordAsTheWindowDoesWithItsRuler) {
    struct Case {
        int mode;
        int sensitivity;
        int silentSeconds;  // before the word
        const char* tag;
    } cases[] = {
        // 11.5 minutes in all: the ruler scrolls, the word is at the right end.
        {1, 6, 560, "3cpm"},
        {3, 3, 10, "0.75cpm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto samples = testing_support::MakeHellAudio(c.mode, "  HELLO  ", 1.0, 1500, 0);
        samples.insert(samples.begin(), static_cast<size_t>(c.silentSeconds) * 11025, 0);
        const std::string wav = WriteRecording("202730", samples);
        std::string name;
        const QImage png = RunHeadless(wav, c.mode, c.sensitivity, &name);
        ASSERT_FALSE(png.isNull());
        const app::PictureLayout l = app::LayoutFor(521, 433, 600, 81);
        ASSERT_EQ(png.size(), QSize(l.width, l.height));
        EXPECT_EQ(testing_support::ReadPicturePrint(png, 433, 3).text, "HELLO");

        // The ruler from the start time in the name.
        const int perTick = rx::kSpeedProfiles[c.mode].FftSize;
        const int ticks = static_cast<int>(samples.size() / perTick);
        const int64_t start = ((int64_t{20802} * 24 + 20) * 60 + 27) * 60000 + 30000;  // 2026-12-15 20:27:30
        const auto expected = testing_support::ExpectedRulerTicks(start, ticks, perTick);
        EXPECT_GE(expected.size(), 5u);
        // Named by the newest column, the end of the last tick.
        const std::time_t end = (start + int64_t{ticks} * perTick * 1000 / 11025) / 1000;
        std::tm tm{};
        gmtime_r(&end, &tm);
        char expectedName[64];
        std::snprintf(expectedName, sizeof expectedName, "20261215T%02d%02dZ_1000.000Hz_%s.png", tm.tm_hour, tm.tm_min,
                      c.tag);
        EXPECT_EQ(name, expectedName);
        EXPECT_EQ(testing_support::RulerMismatches(png.copy(0, l.rulerTop, 521, app::kRulerHeight), expected, 10), 0);

        // The window, fed the same samples, holds the same print.
        ReceiveInWindow(c.mode, c.sensitivity, samples);
        int mismatches = 0;
        for (int y = 0; y < 433; ++y)
            for (int x = 0; x < 521; ++x) mismatches += PicturePixel(png, x, l.printTop + y) != form->Image2->Pixel(x, y);
        EXPECT_EQ(mismatches, 0);
        form.reset();
        QDir(dir_.filePath("prints")).removeRecursively();
        QFile::remove(QString::fromStdString(wav));
    }
}

}  // namespace

namespace {

TEST(HeadlessCommandLine, OptionsRangesAndTheirNeedForHeadless) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;       // -1: runs
        const char* err;    // part of the message
    } cases[] = {
        {{"tamblin", "--headless"}, -1, ""},
        {{"tamblin", "--headless", "--speed", "3", "--cursor-hz", "1012.5", "--sensitivity", "100", "--threshold",
          "0", "--every", "1440", "--out", "/tmp/p q", "--replay", "night.wav", "--fast", "--heard", "-"},
         -1, ""},
        {{"tamblin", "--headless", "--speed", "4"}, 2, "--speed takes a whole number from 0 to 3"},
        {{"tamblin", "--headless", "--sensitivity", "0"}, 2, "--sensitivity takes a whole number from 1 to 100"},
        {{"tamblin", "--headless", "--threshold", "101"}, 2, "--threshold"},
        {{"tamblin", "--headless", "--every", "1441"}, 2, "--every"},
        {{"tamblin", "--headless", "--every", "ten"}, 2, "--every"},
        {{"tamblin", "--headless", "--cursor-hz", "abc"}, 2, "--cursor-hz"},
        {{"tamblin", "--headless", "--fast"}, 2, "--fast needs --replay"},
        {{"tamblin", "--speed", "2"}, 2, "'--speed' needs '--headless'"},
        {{"tamblin", "--every", "10"}, 2, "'--every' needs '--headless'"},
        {{"tamblin", "--heard", "h.tsv"}, 2, "'--heard' needs '--headless'"},
        {{"tamblin", "--headless", "--heard", ""}, 2, "--heard takes a file, or - for none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + c.args.back() : "");
        const app::CommandLine cl = app::ParseCommandLine(c.args);
        EXPECT_EQ(cl.exitCode.value_or(-1), c.exitCode) << cl.err;
        EXPECT_NE(cl.err.find(c.err), std::string::npos) << cl.err;
    }
    const app::CommandLine cl = app::ParseCommandLine(cases[1].args);
    ASSERT_TRUE(cl.headless);
    const app::HeadlessOptions& o = cl.headlessOptions;
    EXPECT_EQ(o.speed, 3);
    EXPECT_EQ(o.cursorHz.value_or(0), 1012.5);
    EXPECT_EQ(o.sensitivity, 100);
    EXPECT_EQ(o.threshold, 0);
    EXPECT_EQ(o.everyMinutes.value_or(-1), 1440);
    EXPECT_EQ(o.outDir, "/tmp/p q");
    EXPECT_EQ(o.replay, "night.wav");
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.heard.value_or(""), "-");
    const app::CommandLine plain = app::ParseCommandLine({"tamblin", "--headless"});
    EXPECT_EQ(plain.headlessOptions.speed, 1);
    EXPECT_FALSE(plain.headlessOptions.cursorHz);
    EXPECT_FALSE(plain.headlessOptions.everyMinutes);
    EXPECT_EQ(plain.headlessOptions.sensitivity, 20);
    EXPECT_FALSE(plain.headlessOptions.heard);
}

TEST(HeadlessCursor, TheNearestWaterfallColumn) {
    // Column x is at 700.1953 + 1.3458251 x Hz.
    struct Case {
        double hz;
        int x;
    } cases[] = {{1000.0, 223}, {999.0, 222}, {700.0, 0}, {0.0, 0}, {1506.344, 599}, {3000.0, 599},
                 {955.902, 190}, {1103.9, 300}};
    for (const Case& c : cases) EXPECT_EQ(app::NearestColumn(c.hz), c.x) << c.hz;
}

}  // namespace

namespace {

class HeadlessStopTest : public testing_support::WindowFixture {};

// At the pace of the recording, as a service runs from the sound card: a stop
// signal saves the print so far and ends with 0.
TEST_F(HeadlessStopTest, TermAndIntSaveAFinalPrintAndExitZero) {
    const std::string wav = dir_.filePath("20261215T203000Z_1000Hz.wav").toStdString();
    {
        std::string error;
        auto w = platform::CreateRecording(wav, &error);
        ASSERT_TRUE(w) << error;
        const std::vector<int16_t> silence(60 * 11025, 0);
        ASSERT_TRUE(w->Write(silence.data(), static_cast<int>(silence.size())));
    }
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const QString out = dir_.filePath(QString("out%1").arg(sig));
        testing_support::Child child(
            {TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav, "--out", out.toStdString()});
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_TRUE(child.Running());
        child.Signal(sig);
        EXPECT_EQ(child.Wait(20000), 0);
        const QStringList files = QDir(out).entryList({"*.png"}, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        // A few blocks in: named by the recording's own time.
        EXPECT_TRUE(files.front().startsWith("20261215T2030Z_1000.000Hz_3cpm")) << files.front().toStdString();
    }
}

}  // namespace

namespace {

class WindowPrintsTest : public testing_support::WindowFixture {};

// The window keeps the ruler under its print, saves on the minute with
// [grab] every_minutes 1, and File/Save Print writes the same picture.
TEST_F(WindowPrintsTest, RulerAutoSaveSavePrintAndThePrintsPage) {
    TForm1& f = MakeForm();
    const int64_t start = ((int64_t{20802} * 24 + 20) * 60 + 27) * 60000 + 30000;  // 2026-12-15 20:27:30
    int64_t fed = 0;
    f.Prints->now = [&] { return start + fed * rx::kBlockSamples * 1000 / 11025; };

    // The Prints page writes [grab] and puts it in force.
    const QString folder = dir_.filePath("grabs");
    {
        app::OptionsDialog dialog(&f);
        auto* page = new app::PrintsPage([&f](const app::GrabSettings& g) { f.Prints->SetGrabSettings(g); });
        dialog.AddPage(page);
        page->every->setValue(1);
        page->folder->setText(folder);
        EXPECT_FALSE(page->web->isChecked());
        page->web->setChecked(true);
        dialog.accept();
    }
    EXPECT_EQ(f.Prints->Grab().everyMinutes, 1);
    EXPECT_TRUE(f.Prints->Grab().web);
    const app::GrabSettings saved = app::ReadGrabSettings(station::Conf::Load());
    EXPECT_EQ(saved.everyMinutes, 1);
    EXPECT_EQ(saved.folder, folder.toStdString());
    EXPECT_TRUE(saved.web);

    // A message the reader finished, as the Heard window hands it on.
    app::HeardItem heard;
    for (const char ch : std::string("CQ <B>&\"")) heard.message.chars.push_back({ch, 0.9f, start});
    heard.audioHz = 1003.946;
    ASSERT_TRUE(f.Heard->onFinished);
    f.Heard->onFinished(heard, 0.3f);

    const std::vector<int16_t> silence(rx::kBlockSamples, 0);
    const int blocks = 190 * 11025 / rx::kBlockSamples;  // 3 min 10 s: to 20:30:40
    for (int i = 0; i < blocks; ++i) {
        capture.Feed(silence.data(), rx::kBlockSamples);
        ++fed;
        f.Timer3Timer();
        f.Timer1Timer();
    }
    QCoreApplication::processEvents();
    const QStringList files = QDir(folder).entryList({"*.png"}, QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"20261215T2028Z_1000.000Hz_3cpm.png", "20261215T2029Z_1000.000Hz_3cpm.png",
                                  "20261215T2030Z_1000.000Hz_3cpm.png", "latest.png"}));
    for (const auto& box : warnings.boxes) EXPECT_EQ(box.second.find("Print not saved"), std::string::npos);
    // With the web page on: latest.png is the newest print, the page shows it.
    EXPECT_EQ(QImage(folder + "/latest.png"), QImage(folder + "/20261215T2030Z_1000.000Hz_3cpm.png"));
    QFile index(folder + "/index.html");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray page = index.readAll();
    EXPECT_TRUE(page.contains("src=\"20261215T2030Z_1000.000Hz_3cpm.png\" width=\"600\" height=\"566\""));
    EXPECT_TRUE(page.contains("<td class=\"hz\">1003.946 Hz</td><td class=\"text\">CQ &lt;B&gt;&amp;&quot;</td>"))
        << page.toStdString();

    // Under the print, showing the ticks of the clock.
    QLabel* ruler = f.Prints->Ruler();
    EXPECT_EQ(ruler->geometry(), QRect(f.Image2->x(), f.Image2->y() + 433, 521, app::kRulerHeight));
    const auto ticks = testing_support::ExpectedRulerTicks(start, blocks, rx::kBlockSamples);
    EXPECT_EQ(ticks.size(), 3u);
    const QImage shown = ruler->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(testing_support::RulerMismatches(shown, ticks, 10), 0);

    // File/Save Print: the picture of the window's images.
    const QString path = dir_.filePath("mine.png");
    f.Prints->askSavePath = [&](const QString& suggested) {
        EXPECT_TRUE(suggested.endsWith("/grabs/20261215T2030Z_1000.000Hz_3cpm.png")) << suggested.toStdString();
        return path;
    };
    f.SavePrint1->trigger();
    const QImage png(path);
    ASSERT_EQ(png.size(), QSize(600, 566));
    int mismatches = 0;
    for (int y = 0; y < 433; ++y)
        for (int x = 0; x < 521; ++x) mismatches += PicturePixel(png, x, 40 + y) != f.Image2->Pixel(x, y);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
