// The radio's frequency in the saved prints, read from Hamlib's own rigctld
// (dummy rig): the headless receiver with --rigctld, and the window reading the
// dial through its keying connection. Upper sideband adds the 1000 Hz tone to
// the dial, lower sideband takes it away; with rigctld gone the prints are
// named by the audio frequency again, and no box opens.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <cstdlib>
#include <ctime>
#include <QFileInfo>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <random>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "ui/HeardWindow.h"
#include "ui/KeyingPage.h"
#include "ui/OptionsDialog.h"
#include "grab/PrintPicture.h"
#include "ui/WindowPrints.h"
#include "platform/linux/LinuxDevices.h"
#include "platform/linux/SoundFiles.h"
#include "station/Config.h"
#include "support/HellAudio.h"
#include "support/Process.h"
#include "support/RealRigctld.h"
#include "support/WindowFixture.h"

namespace {

void Rigctl(const std::string& address, const std::string& command) {
    const std::string line = "rigctl -m 2 -r " + address + " " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// The first header line as it must read, drawn in the header's own font,
// compared with the picture's top rows, above the second line; the least
// mismatching pixels of the few rows where the line may begin.
int HeaderMismatches(const QImage& png, const std::string& line) {
    constexpr int kRows = 17;
    int best = png.width() * kRows;
    for (int top = 0; top + 14 <= kRows; ++top) {
        QImage want(png.width(), kRows, QImage::Format_RGB32);
        want.fill(0xFFFFFFFF);
        app::DrawText(want, 4, top, line, false);
        int bad = 0;
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < png.width(); ++x)
                bad += (png.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
        best = std::min(best, bad);
    }
    return best;
}

// "HI 73" on a 1000 Hz tone at "3 Char/min" with a receiver's hiss, from
// 20:30:00 UTC, long enough after it for the message to end.
std::vector<int16_t> HeardAudio() {
    const int charSamples = static_cast<int>(testing_support::MakeHellAudio(1, "C", 1.0, 0, 0).size());
    auto samples = testing_support::MakeHellAudio(1, "  HI 73", 1.0, 5 * 11025, 8 * charSamples);
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0.0, 1000.0);
    for (int16_t& v : samples) v = static_cast<int16_t>(std::clamp(std::lround(v + noise(random)), -32768L, 32767L));
    return samples;
}

// The fields of the heard log's one message line (after its header line).
std::vector<std::string> HeardFields(const std::string& log) {
    std::istringstream in(log);
    std::string header, line;
    std::getline(in, header);
    if (!std::getline(in, line)) return {};
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

int LinesHolding(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
    return n;
}

class HeadlessRigTest : public testing_support::WindowFixture {
protected:
    // tamblin --headless --fast over `wav` with --rigctld; the one print's name
    // and picture, and what went to stderr.
    QImage Run(const std::string& wav, const std::string& rigctld, const std::string& tag, std::string* name,
               std::string* err, std::string* heard) {
        const std::string out = dir_.filePath(QString::fromStdString("prints_" + tag)).toStdString();
        const std::string heardFile = dir_.filePath(QString::fromStdString("heard_" + tag + ".tsv")).toStdString();
        const std::string errFile = dir_.filePath(QString::fromStdString("err_" + tag)).toStdString();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
        const std::string command = std::string("exec ") + TAMBLIN_BINARY_DIR "/tamblin --headless --fast --replay '" +
                                    wav + "' --out '" + out + "' --heard '" + heardFile + "' --rigctld " + rigctld +
                                    " >/dev/null 2>'" + errFile + "'";
        testing_support::Child child({"/bin/sh", "-c", command});
        EXPECT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(120000), 0);
        *err = ReadFile(errFile);
        *heard = ReadFile(heardFile);
        const QStringList files = QDir(QString::fromStdString(out)).entryList({"2026*.png"}, QDir::Files);  // not latest.png
        EXPECT_EQ(files.size(), 1) << files.join(" ").toStdString();
        if (files.isEmpty()) return {};
        *name = files.front().toStdString();
        return QImage(QString::fromStdString(out) + "/" + files.front());
    }
};

TEST_F(HeadlessRigTest, PrintsCarryTheRadioFrequencyByTheSidebandAndTheAudioOneWithoutRigctld) {
    // Hell text on a 1000 Hz tone, the cursor's default, from 20:30:00 UTC.
    const std::string wav = dir_.filePath("20261215T203000Z_1000Hz.wav").toStdString();
    std::string minute;  // of the newest print column, which names the print
    {
        const auto samples = HeardAudio();
        const int perTick = rx::kSpeedProfiles[1].FftSize;
        const int64_t start = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000;  // 20:30:00
        const std::time_t end =
            (start + static_cast<int64_t>(samples.size() / perTick) * perTick * 1000 / 11025) / 1000;
        std::tm tm{};
        gmtime_r(&end, &tm);
        char text[32];
        std::strftime(text, sizeof text, "20261215T%H%MZ", &tm);
        minute = text;
        std::string error;
        auto w = platform::CreateRecording(wav, &error);
        ASSERT_TRUE(w) << error;
        ASSERT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
        w->Close();
    }
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    Rigctl(rigctld.Address(), "F 10140000");
    // The web page beside each print as well.
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("config/tamblin")));
    WriteFile(dir_.filePath("config/tamblin/tamblin.conf").toStdString(), "[grab]\nweb=true\n");

    struct Case {
        const char* mode;  // "" stops rigctld
        const char* name;
        const char* header;
        int sideband;  // of the heard log's rf_hz: +1 dial + audio, -1 dial - audio, 0 empty
        const char* page;  // the frequency on the web page
    } cases[] = {
        {"USB", "_10141000Hz_3cpm.png", "1000.000 Hz   10141.000 kHz   3 Char/min", 1, "10141.000 kHz"},
        {"PKTUSB", "_10141000Hz_3cpm.png", "1000.000 Hz   10141.000 kHz   3 Char/min", 1, "10141.000 kHz"},
        {"LSB", "_10139000Hz_3cpm.png", "1000.000 Hz   10139.000 kHz   3 Char/min", -1, "10139.000 kHz"},
        {"CW", "_1000.000Hz_3cpm.png", "1000.000 Hz   3 Char/min", 0, "1000.000 Hz audio"},
        {"", "_1000.000Hz_3cpm.png", "1000.000 Hz   3 Char/min", 0, "1000.000 Hz audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.mode ? c.mode : "rigctld stopped");
        if (*c.mode)
            Rigctl(rigctld.Address(), std::string("M ") + c.mode + " 2400");
        else
            rigctld.Stop();
        std::string name, err, heard;
        const QImage png = Run(wav, rigctld.Address(), *c.mode ? c.mode : "stopped", &name, &err, &heard);
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(name, minute + c.name);
        EXPECT_EQ(HeaderMismatches(png, c.header), 0);
        // Only a rigctld that does not answer is told of, in one line.
        EXPECT_EQ(LinesHolding(err, "rigctld"), *c.mode ? 0 : 1) << err;
        // The heard log: rf_hz is the message's band on the air, in whole hertz.
        const std::vector<std::string> f = HeardFields(heard);
        ASSERT_EQ(f.size(), 9u) << heard;
        EXPECT_EQ(f[8], "HI 73");
        const double audio = std::stod(f[3]);
        EXPECT_NEAR(audio, 1000.0, 2.0);
        if (c.sideband)
            EXPECT_EQ(f[2], std::to_string(std::llround(10140000.0 + c.sideband * audio))) << heard;
        else
            EXPECT_EQ(f[2], "") << heard;
        // The page names the print's and the message's frequency as the print does.
        const std::string page =
            ReadFile(dir_.filePath(QString("prints_%1/index.html").arg(*c.mode ? c.mode : "stopped")).toStdString());
        EXPECT_NE(page.find(std::string(c.page) + ", 3 Char/min"), std::string::npos) << page;
        char cell[64];
        if (c.sideband)
            std::snprintf(cell, sizeof cell, "<td class=\"hz\">%.3f kHz</td>",
                          static_cast<double>(std::llround(10140000.0 + c.sideband * audio)) / 1000.0);
        else
            std::snprintf(cell, sizeof cell, "<td class=\"hz\">%.3f Hz</td>", audio);
        EXPECT_NE(page.find(cell), std::string::npos) << cell << "\n" << page;
    }
}

TEST(HeadlessRigCommandLine, RigctldNeedsHeadlessAndAValue) {
    const app::CommandLine ok = app::ParseCommandLine({"tamblin", "--headless", "--rigctld", "127.0.0.1:4532"});
    ASSERT_FALSE(ok.exitCode) << ok.err;
    EXPECT_EQ(ok.headlessOptions.rigctld, "127.0.0.1:4532");
    EXPECT_EQ(app::ParseCommandLine({"tamblin", "--headless"}).headlessOptions.rigctld, "");
    const app::CommandLine window = app::ParseCommandLine({"tamblin", "--rigctld", "127.0.0.1:4532"});
    EXPECT_EQ(window.exitCode.value_or(-1), 2);
    EXPECT_NE(window.err.find("'--rigctld' needs '--headless'"), std::string::npos) << window.err;
    EXPECT_EQ(app::ParseCommandLine({"tamblin", "--headless", "--rigctld", ""}).exitCode.value_or(-1), 2);
}

class WindowRigTest : public testing_support::WindowFixture {
protected:
    // Outlive the window, which the fixture closes first.
    std::unique_ptr<platform::RigPtt> rig = platform::MakeRigctldClient();
    std::unique_ptr<platform::RigDial> dial = platform::MakeRigctldDial(200);
};

// Keyed through rigctld, the window reads the dial on the same connection:
// the auto-saved print and File/Save Print carry the radio frequency; when
// rigctld stops they fall back to the audio frequency, without a box.
TEST_F(WindowRigTest, TheKeyingRigctldGivesTheRadioFrequencyUntilItStopsAndNoBoxOpens) {
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    Rigctl(rigctld.Address(), "F 10140000");
    Rigctl(rigctld.Address(), "M USB 2400");
    WriteFile("HOLVRANE.INI", "G4ABC NONE NONE\n");
    WriteFile("tamblin.conf", "[ptt]\nmethod=rigctld\nrigctld=" + rigctld.Address() + "\nrigctld_timeout_ms=500\n");
    devices.rig = rig.get();
    devices.dial = dial.get();
    const std::vector<int16_t> samples = HeardAudio();  // before the window: it resets the receiver
    testing::internal::CaptureStderr();
    TForm1& f = MakeForm();

    std::string suggested;
    f.Prints->askSavePath = [&](const QString& s) {
        suggested = QFileInfo(s).fileName().toStdString();
        return QString();
    };
    auto nameNow = [&] {
        f.Prints->SavePrintAs(1);
        return suggested;
    };
    ASSERT_TRUE(ProcessUntil([&] { return nameNow().find("_10141000Hz_3cpm.png") != std::string::npos; }, 3000))
        << suggested;
    EXPECT_EQ(HeaderMismatches(f.Prints->Picture(1), "G4ABC   1000.000 Hz   10141.000 kHz   3 Char/min"), 0);
    Rigctl(rigctld.Address(), "M PKTLSB 2400");
    EXPECT_TRUE(ProcessUntil([&] { return nameNow().find("_10139000Hz_3cpm.png") != std::string::npos; }, 3000))
        << suggested;

    // A message read meanwhile shows its band on the air in the Heard window.
    for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples) {
        capture.Feed(&samples[i], rx::kBlockSamples);
        f.Timer3Timer();
        f.Timer1Timer();
    }
    const QTableWidget* table = f.Heard->Window()->Table;
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, app::HeardWindow::kText)->text(), "HI 73");
    const double audio = table->item(0, app::HeardWindow::kAudioHz)->text().toDouble();
    EXPECT_NEAR(audio, 1000.0, 2.0);
    EXPECT_EQ(table->item(0, app::HeardWindow::kRadioKhz)->text(),
              QString::number(static_cast<double>(std::llround(10140000.0 - audio)) / 1000.0, 'f', 3));

    // Keying still works through the shared connection.
    f.Button1->click();
    EXPECT_TRUE(rigctld.WaitForPtt("1", 2000));
    f.Button1->click();
    EXPECT_TRUE(rigctld.WaitForPtt("0", 2000));

    rigctld.Stop();
    EXPECT_TRUE(ProcessUntil([&] { return nameNow().find("_1000.000Hz_3cpm.png") != std::string::npos; }, 4000))
        << suggested;
    EXPECT_EQ(HeaderMismatches(f.Prints->Picture(1), "G4ABC   1000.000 Hz   3 Char/min"), 0);
    ProcessUntil([] { return false; }, 1000);  // more attempts: still one line
    form.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LinesHolding(err, "the dial frequency is not read"), 1) << err;
    EXPECT_TRUE(warnings.boxes.empty()) << warnings.boxes.front().second;
    EXPECT_TRUE(warnings.notices.empty()) << warnings.notices.front().second;
}

// The Rig group writes the three states of [rig] rigctld.
TEST_F(WindowRigTest, TheRigGroupOfTheKeyingPageWritesRigRigctld) {
    struct Case {
        int item;
        const char* typed;
        std::optional<std::string> want;
    } cases[] = {
        {0, "", std::nullopt},
        {1, "192.168.1.20:4532", "192.168.1.20:4532"},
        {1, "", "127.0.0.1:4532"},
        {2, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        app::KeyingPage page;
        page.Load(station::Conf::Load());
        page.rigSource->setCurrentIndex(c.item);
        EXPECT_EQ(page.rigAddress->isEnabled(), c.item == 1);
        page.rigAddress->setText(c.typed);
        station::Conf conf;
        page.Store(conf);
        ASSERT_TRUE(conf.Save());
        EXPECT_EQ(station::ReadRigSection(station::Conf::Load()), c.want);
        app::KeyingPage again;
        again.Load(station::Conf::Load());
        EXPECT_EQ(again.rigSource->currentIndex(), c.item);
    }
}

}  // namespace
