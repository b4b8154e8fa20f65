// The headless receiver on the sound card, as the service runs it: the tamblin
// program with --headless and no display, its input the private server's
// default source. A word played into the sink prints, and SIGTERM saves it.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "pulse/PulseEnv.h"
#include "support/HellAudio.h"
#include "support/PictureReader.h"
#include "support/Process.h"

namespace {

TEST(HeadlessLive, AWordPlayedIntoTheSoundCardPrintsAndTermSavesIt) {
    TAMBLIN_REQUIRE_PULSE_SERVER();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto word = testing_support::MakeHellAudio(1, "HI", 1.0, 11025, 2 * 11025);
    const std::string raw = dir.filePath("word.raw").toStdString();
    ASSERT_TRUE(pulse_test::WriteRaw(raw, word));

    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8().constData(), 1);
    // Full stacks in the program too: what ALSA's plugins leak is known by its
    // frames only once they are unloaded.
    const char* lsan = std::getenv("LSAN_OPTIONS");
    setenv("LSAN_OPTIONS", (std::string(lsan ? lsan : "") + ":fast_unwind_on_malloc=0").c_str(), 1);
    const QString out = dir.filePath("prints");
    testing_support::Child tamblin({TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--speed", "1", "--sensitivity", "6",
                                    "--out", out.toStdString()});
    ASSERT_TRUE(tamblin.Started());
    // The word goes in once its capture stream is on the server.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::system("pactl list short source-outputs 2>/dev/null | grep -q .") != 0 &&
           std::chrono::steady_clock::now() < give_up && tamblin.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(tamblin.Running());
    ASSERT_EQ(std::system("pactl list short source-outputs 2>/dev/null | grep -q ."), 0) << "no capture stream";

    pulse_test::Child player;
    ASSERT_TRUE(player.Spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=11025", "--channels=1",
                              "--device=tamblin_null", raw}));
    std::this_thread::sleep_for(std::chrono::milliseconds(int(word.size() / 11.025) + 2000));
    EXPECT_TRUE(tamblin.Running());

    tamblin.Signal(SIGTERM);
    EXPECT_EQ(tamblin.Wait(20000), 0);
    const QStringList files = QDir(out).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(" ").toStdString();
    const QImage png(out + "/" + files.front());
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(testing_support::ReadPicturePrint(png, 433, 3).text, "HI");
}

}  // namespace

namespace {

// The SSH session closes (SIGHUP) on a receiver listening to the sound card:
// its last print is saved, whole, and it ends with 0.
TEST(HeadlessLive, AHangUpSavesTheLastPrint) {
    TAMBLIN_REQUIRE_PULSE_SERVER();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8().constData(), 1);
    const char* lsan = std::getenv("LSAN_OPTIONS");
    setenv("LSAN_OPTIONS", (std::string(lsan ? lsan : "") + ":fast_unwind_on_malloc=0").c_str(), 1);
    const QString out = dir.filePath("prints");
    testing_support::Child tamblin({TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--out", out.toStdString()});
    ASSERT_TRUE(tamblin.Started());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::system("pactl list short source-outputs 2>/dev/null | grep -q .") != 0 &&
           std::chrono::steady_clock::now() < give_up && tamblin.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(tamblin.Running());
    tamblin.Signal(SIGHUP);
    EXPECT_EQ(tamblin.Wait(20000), 0);
    const QStringList files = QDir(out).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(" ").toStdString();
    EXPECT_EQ(QImage(out + "/" + files.front()).size(), QSize(600, 566));
}

}  // namespace
