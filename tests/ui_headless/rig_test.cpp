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
#include <QFileInfo>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeyingPage.h"
#include "app/OptionsDialog.h"
#include "app/PrintPicture.h"
#include "app/WindowPrints.h"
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

// The first header line as it must read, drawn in the header's own font; the
// picture's first header line compared with it. The mismatching pixels.
int HeaderMismatches(const QImage& png, const std::string& line) {
    QImage want(png.width(), 18, QImage::Format_RGB32);
    want.fill(0xFFFFFFFF);
    app::DrawText(want, 4, 4, line, false);
    int bad = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < png.width(); ++x) bad += (png.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
    return bad;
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
               std::string* err) {
        const std::string out = dir_.filePath(QString::fromStdString("prints_" + tag)).toStdString();
        const std::string errFile = dir_.filePath(QString::fromStdString("err_" + tag)).toStdString();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
        const std::string command = std::string("exec ") + TAMBLIN_BINARY_DIR "/tamblin --headless --fast --replay '" +
                                    wav + "' --out '" + out + "' --rigctld " + rigctld + " 2>'" + errFile + "'";
        testing_support::Child child({"/bin/sh", "-c", command});
        EXPECT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(120000), 0);
        *err = ReadFile(errFile);
        const QStringList files = QDir(QString::fromStdString(out)).entryList({"*.png"}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(" ").toStdString();
        if (files.isEmpty()) return {};
        *name = files.front().toStdString();
        return QImage(QString::fromStdString(out) + "/" + files.front());
    }
};

TEST_F(HeadlessRigTest, PrintsCarryTheRadioFrequencyByTheSidebandAndTheAudioOneWithoutRigctld) {
    // Hell text on a 1000 Hz tone, the cursor's default, from 20:30:00 UTC.
    const std::string wav = dir_.filePath("20261215T203000Z_1000Hz.wav").toStdString();
    {
        const auto samples = testing_support::MakeHellAudio(1, " E ", 1.0, 11025, 11025);
        std::string error;
        auto w = platform::CreateRecording(wav, &error);
        ASSERT_TRUE(w) << error;
        ASSERT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
        w->Close();
    }
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    Rigctl(rigctld.Address(), "F 10140000");

    struct Case {
        const char* mode;  // "" stops rigctld
        const char* name;
        const char* header;
    } cases[] = {
        {"USB", "20261215T2030Z_10141000Hz_3cpm.png", "1000.000 Hz   10141.000 kHz   3 Char/min"},
        {"PKTUSB", "20261215T2030Z_10141000Hz_3cpm.png", "1000.000 Hz   10141.000 kHz   3 Char/min"},
        {"LSB", "20261215T2030Z_10139000Hz_3cpm.png", "1000.000 Hz   10139.000 kHz   3 Char/min"},
        {"CW", "20261215T2030Z_1000.000Hz_3cpm.png", "1000.000 Hz   3 Char/min"},
        {"", "20261215T2030Z_1000.000Hz_3cpm.png", "1000.000 Hz   3 Char/min"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.mode ? c.mode : "rigctld stopped");
        if (*c.mode)
            Rigctl(rigctld.Address(), std::string("M ") + c.mode + " 2400");
        else
            rigctld.Stop();
        std::string name, err;
        const QImage png = Run(wav, rigctld.Address(), *c.mode ? c.mode : "stopped", &name, &err);
        ASSERT_FALSE(png.isNull());
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(HeaderMismatches(png, c.header), 0);
        // Only a rigctld that does not answer is told of, in one line.
        EXPECT_EQ(LinesHolding(err, "rigctld"), *c.mode ? 0 : 1) << err;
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
