// The same recording read by the headless receiver and by the window: the
// same heard log line for line, the same lines on the headless standard
// output, the message at the time it was sent, and a saved print's header
// naming it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/HeardWindow.h"
#include "grab/PrintPicture.h"
#include "ui/WindowPrints.h"
#include "platform/linux/SoundFiles.h"
#include "support/HellAudio.h"
#include "support/Process.h"
#include "support/WindowFixture.h"

namespace {

constexpr const char* kHeader = "utc_start\tutc_end\trf_hz\taudio_hz\tband\tmode\tconfidence\tquality\ttext";
// 2026-12-15 20:30:00 UTC, the start in the recording's name.
constexpr int64_t kStart = ((int64_t{20802} * 24 + 20) * 60 + 30) * 60000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

// "2026-12-15T20:30:12Z" in ms; -1 when it is not one.
int64_t ParseIso(const std::string& s) {
    std::tm tm{};
    if (s.size() != 20 || !strptime(s.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return -1;
    return int64_t{timegm(&tm)} * 1000;
}

class HeardHeadlessTest : public testing_support::WindowFixture {};

TEST_F(HeardHeadlessTest, WindowAndHeadlessReadTheSameRecordingAlike) {
    struct Case {
        int mode;
        const char* text;
        const char* tag;
        double leadSeconds;  // silence before the station
        const char* idle;    // idle glyphs it sends first
        int tailChars;       // silence after it, in character times
    } cases[] = {{1, "CQ DE N0CALL", "3cpm", 5, "  ", 8},
                 {3, "HI 73", "0.75cpm", 5, "  ", 8},
                 // Off the air, untrusted: reaches log, output and window as it is.
                 {1, "<B>&\"", "3cpm", 5, "  ", 8},
                 // A recording that starts a second before the station and ends
                 // as it stops: the whole message, its first character too.
                 {1, "CQ DE N0CALL", "3cpm", 1, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.text << " lead " << c.leadSeconds);
        // Times of the sent text from the synthesis itself: the silence, the
        // idle glyphs, the text, and the silence after it (a message ends some
        // idle columns after its last character, or where the audio ends).
        const size_t lead = static_cast<size_t>(c.leadSeconds * 11025);
        const size_t charSamples = testing_support::MakeHellAudio(c.mode, "C", 1.0, 0, 0).size();
        const size_t before = testing_support::MakeHellAudio(c.mode, c.idle, 1.0, static_cast<int>(lead), 0).size();
        const size_t sent = testing_support::MakeHellAudio(c.mode, std::string(c.idle) + c.text, 1.0, 0, 0).size() + lead;
        auto samples = testing_support::MakeHellAudio(c.mode, std::string(c.idle) + c.text, 1.0,
                                                      static_cast<int>(lead), static_cast<int>(c.tailChars * charSamples));
        // A receiver's hiss: seeded white Gaussian noise, sigma 1000.
        std::mt19937 random(22);
        std::normal_distribution<double> noise(0.0, 1000.0);
        for (int16_t& v : samples) v = static_cast<int16_t>(std::clamp(std::lround(v + noise(random)), -32768L, 32767L));
        const std::string wav = dir_.filePath("20261215T203000Z_1000Hz.wav").toStdString();
        {
            std::string error;
            auto w = platform::CreateRecording(wav, &error);
            ASSERT_TRUE(w) << error;
            ASSERT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
            w->Close();
        }

        // Headless, from the recording at full speed.
        const std::string headlessLog = dir_.filePath("headless.tsv").toStdString();
        const std::string out = dir_.filePath("stdout.txt").toStdString();
        const std::string prints = dir_.filePath("prints").toStdString();
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8().constData(), 1);
        {
            testing_support::Child child({TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav, "--fast",
                                          "--speed", std::to_string(c.mode), "--out", prints, "--heard", headlessLog},
                                         out);
            ASSERT_TRUE(child.Started());
            ASSERT_EQ(child.Wait(240000), 0);
        }

        // The window, block by block through its capture pump and analysis
        // timer, its clock at the end of each block as the recording's.
        const std::string windowLog = dir_.filePath("window.tsv").toStdString();
        WriteFile("tamblin.conf", "[files]\nheard=" + windowLog + "\n");
        TForm1& f = MakeForm();
        f.RadioGroup3->SetItemIndex(c.mode);
        f.RadioGroup3Click();
        int64_t fed = 0;
        f.Prints->now = [&] { return kStart + fed * 1000 / 11025; };
        for (size_t i = 0; i + rx::kBlockSamples <= samples.size(); i += rx::kBlockSamples) {
            capture.Feed(&samples[i], rx::kBlockSamples);
            fed += rx::kBlockSamples;
            f.Timer3Timer();
            f.Timer1Timer();
        }
        // The audio ends here, as at the end of a replay.
        f.Heard->Finish();

        const std::string log = ReadAll(headlessLog);
        EXPECT_EQ(ReadAll(windowLog), log);
        ASSERT_EQ(log.rfind(std::string(kHeader) + "\n", 0), 0u) << log;
        const std::string body = log.substr(std::string(kHeader).size() + 1);
        EXPECT_EQ(ReadAll(out), body);
        const std::vector<std::string> lines = Split(body, '\n');
        // One message, once, from the middle band; then the final line break.
        ASSERT_EQ(lines.size(), 2u) << body;
        const std::vector<std::string> col = Split(lines[0], '\t');
        ASSERT_EQ(col.size(), 9u) << lines[0];
        EXPECT_EQ(col[8], c.text);
        EXPECT_EQ(col[4], "0");
        EXPECT_EQ(col[5], c.tag);
        EXPECT_EQ(col[2], "");
        EXPECT_NEAR(std::stod(col[3]), 1000.0, 2.0);
        EXPECT_EQ(col[7].size(), std::string(c.text).size());
        EXPECT_GE(std::stod(col[6]), rx::kDefaultMinConfidence);
        // The window's Heard list holds it too.
        const QTableWidget* table = f.Heard->Window()->Table;
        ASSERT_EQ(table->rowCount(), 1);
        EXPECT_EQ(table->item(0, app::HeardWindow::kText)->text().toStdString(), c.text);
        // Its first character where the text began, its end where it ended,
        // within half a character.
        const double halfChar = 500.0 * static_cast<double>(charSamples) / 11025;
        EXPECT_NEAR(static_cast<double>(ParseIso(col[0])), kStart + 1000.0 * static_cast<double>(before) / 11025, halfChar);
        EXPECT_NEAR(static_cast<double>(ParseIso(col[1])), kStart + 1000.0 * static_cast<double>(sent) / 11025, halfChar);

        // The headless picture's header: the message in half-height text.
        const QStringList pngs = QDir(QString::fromStdString(prints)).entryList({"*.png"}, QDir::Files);
        ASSERT_EQ(pngs.size(), 1);
        const QImage png(QString::fromStdString(prints) + "/" + pngs.front());
        std::string when = col[0].substr(0, 19);
        when[10] = ' ';
        const std::string line = "Heard " + when + " UTC " + col[3] + " Hz: " + col[8];
        QImage expected(png.width(), 7, QImage::Format_RGB32);
        expected.fill(0xFFFFFFFF);
        app::DrawText(expected, 4, 0, line, true);
        EXPECT_EQ(png.copy(0, 32, png.width(), 7).convertToFormat(QImage::Format_RGB32), expected) << line;

        form.reset();
        QDir(QString::fromStdString(prints)).removeRecursively();
        for (const std::string& p : {wav, headlessLog, windowLog, out}) std::remove(p.c_str());
    }
}

}  // namespace
