// Sound files through the window's receiver: --replay of a word written at
// 11025 Hz mono and at 48000 Hz stereo prints the word and, at the replay's end,
// reads it whole; a recording of a replay
// replays to the same print; an unreadable file is named with its reason; Tx
// ON ends a replay and the sound card takes over.
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <cmath>
#include <filesystem>
#include <chrono>
#include <string>
#include <vector>

#include <QTableWidget>

#include "app/CommandLine.h"
#include "rx/Recording.h"
#include "support/HellAudio.h"
#include "support/WindowFixture.h"
#include "ui/HeardWindow.h"

namespace {

namespace fs = std::filesystem;

// `mono` at 11025 Hz written at `rate` with `channels`: linear interpolation
// into the first channel, a steady 1000 Hz carrier in the others (which would
// print as a bar if they were heard).
void WriteWav(const std::string& path, const std::vector<int16_t>& mono, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const size_t frames = size_t(double(mono.size()) * rate / 11025);
    std::vector<int16_t> data(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) * 11025 / rate;
        const size_t k = size_t(t);
        const double frac = t - double(k), a = mono[k], b = k + 1 < mono.size() ? mono[k + 1] : 0;
        data[i * channels] = int16_t(std::lround(a + (b - a) * frac));
        for (int c = 1; c < channels; ++c) data[i * channels + c] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / rate));
    }
    sf_writef_short(f, data.data(), sf_count_t(frames));
    sf_close(f);
}

class ReplayTest : public testing_support::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        WriteFile("HOLVRANE.INI", "N0CALL NONE NONE\n");  // a set-up station: no warning at start
    }
    // The word as the transmitter sends it; the state made for it is dropped again.
    static std::vector<int16_t> Word(const std::string& text) {
        testing_support::TuneReceiver();
        auto audio = testing_support::HellAudio(text, 1.5);
        rx::ResetRxState();
        tx::ResetTxState();
        return audio;
    }
    // A fresh window that prints a full-level signal black.
    TForm1& Start() {
        TForm1& f = MakeForm();
        f.TrackBar1->setValue(6);
        return f;
    }
    // Runs the window until the replay has ended and every block is analysed.
    bool RunReplay(int ms) {
        return ProcessUntil([&] { return !form->Replaying() && rx::Rx().CaptureRead == rx::Rx().CaptureWrite; }, ms);
    }
    testing_support::HellReading Read() const {
        const auto& print = *form->Image2;
        const int from = print.Width() - 80;
        return testing_support::ReadHellPrint(80, [&](int x, int y) { return print.Pixel(x + from, y); }, 3);
    }
};

TEST_F(ReplayTest, ReplayFromTheCommandLinePrintsTheWord) {
    const auto word = Word("HI");
    struct Case {
        const char* name;
        int rate, channels;
    } cases[] = {{"hi_11025.wav", 11025, 1}, {"hi_48000_stereo.wav", 48000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWav(c.name, word, c.rate, c.channels);
        const app::CommandLine cl = app::ParseCommandLine({"tamblin", "--replay", c.name});
        ASSERT_FALSE(cl.exitCode) << cl.err;
        form.reset();
        rx::ResetRxState();
        tx::ResetTxState();
        TForm1& f = MakeForm(false);
        f.replayAtStart = cl.replayFile;
        f.TrackBar1->setValue(6);
        f.FormActivate();
        EXPECT_TRUE(f.Replaying());
        ASSERT_TRUE(RunReplay(int(word.size() / 11.025) + 10000));
        EXPECT_EQ(Read().text, "HI");
        // The recording ends with the word: its end finishes the reading, so
        // the Heard window holds it whole.
        const QTableWidget* heard = f.Heard->Window()->Table;
        ASSERT_EQ(heard->rowCount(), 1);
        EXPECT_EQ(heard->item(0, app::HeardWindow::kText)->text(), "HI");
        EXPECT_FALSE(heard->item(0, app::HeardWindow::kText)->font().italic());
        // Live capture took over at the end.
        EXPECT_TRUE(capture.isOpen);
        EXPECT_EQ(rx::Rx().captureDevice, &capture);
        EXPECT_TRUE(warnings.boxes.empty());
    }
}

TEST_F(ReplayTest, RecordingOfAReplayReplaysToTheSamePrint) {
    const auto word = Word("HI");
    WriteWav("hi.wav", word, 11025, 1);
    WriteFile("tamblin.conf", "[files]\nrecordings=" + (fs::current_path() / "rec").string() + "\n");
    TForm1& f = Start();
    f.replayPace = 2;  // what is compared is the print, not the pace
    f.RecordAudio1->trigger();
    ASSERT_TRUE(f.RecordAudio1->isChecked());
    ASSERT_TRUE(f.PlayRecording("hi.wav"));
    ASSERT_TRUE(RunReplay(int(word.size() / 22.05) + 10000));
    f.RecordAudio1->trigger();
    EXPECT_FALSE(rx::Recording());
    const platform::MemoryCanvas first = [&] {
        platform::MemoryCanvas c(f.Image2->Width(), f.Image2->Height());
        for (int y = 0; y < c.Height(); ++y)
            for (int x = 0; x < c.Width(); ++x) c.SetPixel(x, y, f.Image2->Pixel(x, y));
        return c;
    }();
    EXPECT_EQ(Read().text, "HI");

    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator("rec")) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    // Named by its UTC start (within this test's minutes) and the cursor frequency.
    const auto stamp = platform::ParseRecordingName(files[0].string());
    ASSERT_TRUE(stamp) << files[0];
    EXPECT_EQ(stamp->cursorHz, 1000);
    EXPECT_EQ(files[0].filename().string(), platform::RecordingName(*stamp));
    EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - stamp->start), std::chrono::minutes(5));
    // Every replayed block went in whole: the file is a whole number of blocks.
    EXPECT_EQ((fs::file_size(files[0]) - 44) % (2 * rx::kBlockSamples), 0u);

    form.reset();
    rx::ResetRxState();
    tx::ResetTxState();
    TForm1& g = Start();
    g.replayPace = 2;
    ASSERT_TRUE(g.PlayRecording(files[0].string()));
    ASSERT_TRUE(RunReplay(int(word.size() / 22.05) + 10000));
    int differing = 0;
    for (int y = 0; y < first.Height(); ++y)
        for (int x = 0; x < first.Width(); ++x) differing += first.Pixel(x, y) != g.Image2->Pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(Read().text, "HI");
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST_F(ReplayTest, UnreadableFileIsNamedWithItsReasonAndLiveCaptureGoesOn) {
    WriteFile("notes.wav", "these are words, not sound");
    TForm1& f = Start();
    EXPECT_FALSE(f.PlayRecording("notes.wav"));
    EXPECT_FALSE(f.PlayRecording("missing.flac"));
    ASSERT_EQ(warnings.boxes.size(), 2u);
    EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
    EXPECT_EQ(warnings.boxes[0].second.rfind("Cannot play notes.wav: ", 0), 0u) << warnings.boxes[0].second;
    EXPECT_NE(warnings.boxes[1].second.find("missing.flac"), std::string::npos);
    EXPECT_NE(warnings.boxes[1].second.find("No such file"), std::string::npos) << warnings.boxes[1].second;
    EXPECT_FALSE(f.Replaying());
    EXPECT_TRUE(capture.isOpen);
    EXPECT_EQ(rx::Rx().captureDevice, &capture);
}

TEST_F(ReplayTest, TxOnEndsTheReplayAndTxOffListensToTheSoundCard) {
    WriteWav("long.wav", std::vector<int16_t>(11025 * 60, 0), 11025, 1);
    TForm1& f = Start();
    ASSERT_TRUE(f.PlayRecording("long.wav"));
    EXPECT_FALSE(capture.isOpen);
    f.Button1->click();  // Tx ON
    EXPECT_FALSE(f.Replaying());
    EXPECT_FALSE(f.PlayRecording1->isEnabled());
    f.Button1->click();  // Tx OFF
    EXPECT_TRUE(capture.isOpen);
    EXPECT_EQ(rx::Rx().captureDevice, &capture);
    EXPECT_TRUE(f.PlayRecording1->isEnabled());
}


// The window meets the same damaged files as headless: each is named once the
// replay ends where the file did, and live capture takes over.
TEST_F(ReplayTest, DamagedFilesAreNamedAndLiveCaptureTakesOver) {
    ASSERT_EQ(mkfifo("fifo.wav", 0600), 0);
    {
        SF_INFO info{};
        info.samplerate = 11025;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open("damaged.flac", SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> tone(11025 * 20);
        uint32_t noise = 1;
        for (size_t i = 0; i < tone.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            tone[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / 11025) + (int(noise >> 20) - 2048));
        }
        sf_write_short(f, tone.data(), sf_count_t(tone.size()));
        sf_close(f);
        std::string bytes = ReadFile("damaged.flac");
        for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i) bytes[i] = char(i * 37);
        WriteFile("damaged.flac", bytes);
    }
    WriteWav("header.wav", {}, 11025, 1);
    struct Case {
        const char* file;
        const char* box;  // its start
    } cases[] = {
        {"fifo.wav", "Cannot play fifo.wav: not a regular file"},
        {"damaged.flac", "Cannot play damaged.flac: flac decoder lost sync at 00:00:"},
        {"header.wav", "header.wav holds no audio"},
    };
    TForm1& f = Start();
    f.replayPace = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        warnings.boxes.clear();
        if (f.PlayRecording(c.file)) {
            ASSERT_TRUE(RunReplay(10000));
        }
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].second.rfind(c.box, 0), 0u) << warnings.boxes[0].second;
        EXPECT_FALSE(f.Replaying());
        EXPECT_EQ(rx::Rx().captureDevice, &capture);
    }
}

// A recordings folder on a read-only file system says so, not "No such file".
TEST_F(ReplayTest, ARecordingsFolderOnAReadOnlyFileSystemGivesThatReason) {
    fs::create_directory("ro");
    if (mount("tamblin-test", "ro", "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a read-only file system here: " << std::strerror(errno);
    const std::string folder = (fs::current_path() / "ro" / "rec").string();
    WriteFile("tamblin.conf", "[files]\nrecordings=" + folder + "\n");
    TForm1& f = Start();
    f.RecordAudio1->trigger();
    EXPECT_FALSE(f.RecordAudio1->isChecked());
    umount("ro");
    ASSERT_EQ(warnings.boxes.size(), 1u);
    EXPECT_EQ(warnings.boxes[0].second, "Cannot record into " + folder + ": Read-only file system");
}

}  // namespace
