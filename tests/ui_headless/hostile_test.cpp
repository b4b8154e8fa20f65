// Damaged and hostile sound files given to --replay, the way an operator meets
// them: each is named with what is wrong, never hangs, and ends with the exit
// status and the print a script can rely on; and a hang-up saves the print.
#include <gtest/gtest.h>
#include <fnmatch.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"

namespace {

// `seconds` of a 1000 Hz tone with a little noise (so that no encoder shrinks
// it to nothing), written by libsndfile in `format`.
void WriteSound(const std::string& path, int format, int seconds) {
    SF_INFO info{};
    info.samplerate = 11025;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(static_cast<size_t>(seconds) * 11025);
    uint32_t noise = 1;
    for (size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 1000 * double(i) / 11025) + (int(noise >> 20) - 2048));
    }
    sf_write_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Bytes from the middle on overwritten with junk, as a bad sector or a
// half-finished copy would leave them.
void DamageMiddle(const std::string& path) {
    std::string b = ReadAll(path);
    uint32_t x = 7;
    for (size_t i = b.size() / 2; i < b.size() / 2 + 2000 && i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 16);
    }
    WriteAll(path, b);
}

void Truncate(const std::string& path) {
    std::string b = ReadAll(path);
    WriteAll(path, b.substr(0, b.size() * 2 / 3));
}

class HostileReplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8().constData(), 1);
    }
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir dir;
};

struct HostileFile {
    const char* name;    // the file's name
    void (*make)(const std::string& path);
    const char* message; // a line of stderr without "tamblin: ", {} standing for the path; a glob
    int status;          // exit status
    const char* print;   // the print's name, a glob; "" when none is saved
};

// A file of 40 s, modified at 2026-12-15 20:31:00 UTC, for the names timed by
// the file itself.
constexpr time_t kModified = 1797366660;

const HostileFile kHostileFiles[] = {
    {"fifo.wav", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     "Cannot play {}: not a regular file", 1, ""},
    {"20261215T203000Z_1000Hz.flac",
     [](const std::string& p) {
         WriteSound(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 40);
         DamageMiddle(p);
     },
     "Cannot play {}: flac decoder lost sync at 00:00:??", 1, "20261215T2030Z_1000.000Hz_3cpm.png"},
    {"20261215T203000Z_1000Hz.ogg",
     [](const std::string& p) {
         WriteSound(p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 40);
         DamageMiddle(p);
     },
     "Cannot play {}: the audio ends before its stated length of 00:00:40 at 00:00:??", 1,
     "20261215T2030Z_1000.000Hz_3cpm.png"},
    {"cut.ogg",
     [](const std::string& p) {
         WriteSound(p, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 40);
         Truncate(p);
     },
     "00:00:00", 0, "20261215T2031Z_1000.000Hz_3cpm.png"},  // length unknown: the audio time alone
    {"header.wav", [](const std::string& p) { WriteSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0); },
     "{} holds no audio", 1, ""},
    {"00000101T000000Z_1000Hz.wav", [](const std::string& p) { WriteSound(p, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 40); },
     "saved */20261215T2030Z_1000.000Hz_3cpm.png", 0, "20261215T2030Z_1000.000Hz_3cpm.png"},
};

// Whether a line of `text` is "tamblin: " and `glob`.
bool HasLine(const std::string& text, const std::string& glob) {
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        if (fnmatch(("tamblin: " + glob).c_str(), text.substr(at, nl - at).c_str(), 0) == 0) return true;
    }
    return false;
}

TEST_F(HostileReplay, EachFileIsNamedWithItsFaultStatusAndPrint) {
    for (const HostileFile& c : kHostileFiles) {
        SCOPED_TRACE(c.name);
        const std::string file = Path(c.name);
        c.make(file);
        if (!std::string(c.name).starts_with("fifo")) {
            const utimbuf t{kModified, kModified};
            ASSERT_EQ(utime(file.c_str(), &t), 0);
        }
        const std::string out = Path(std::string("out_") + c.name);
        const std::string err = Path(std::string("err_") + c.name);
        testing_support::Child child(
            {TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", file, "--fast", "--out", out}, "", err);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(60000), c.status);  // a FIFO with no writer must not hang it
        const std::string text = ReadAll(err);
        std::string message = c.message;
        if (const size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, file);
        EXPECT_TRUE(HasLine(text, message)) << message << "\n" << text;
        const QStringList prints = QDir(QString::fromStdString(out)).entryList({"*.png"}, QDir::Files);
        if (!*c.print) {
            EXPECT_TRUE(prints.isEmpty()) << prints.join(" ").toStdString();
            continue;
        }
        if (prints.size() != 1) {  // the other rows still run
            ADD_FAILURE() << prints.size() << " prints";
            continue;
        }
        EXPECT_EQ(fnmatch(c.print, prints.front().toStdString().c_str(), 0), 0) << prints.front().toStdString();
        EXPECT_FALSE(QImage(QString::fromStdString(out) + "/" + prints.front()).isNull());
    }
}

// A hang-up (an SSH session closing, a service stopped) saves the last print
// and ends with 0, as SIGTERM does: at the recording's pace and with --fast.
TEST_F(HostileReplay, AHangUpSavesTheLastPrint) {
    const std::string file = Path("20261215T203000Z_1000Hz.flac");
    WriteSound(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1200);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "--fast" : "at the recording's pace");
        const std::string out = Path(fast ? "out_fast" : "out_paced");
        std::vector<std::string> args{TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", file, "--out", out};
        if (fast) args.push_back("--fast");
        testing_support::Child child(args);
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ASSERT_TRUE(child.Running());
        child.Signal(SIGHUP);
        EXPECT_EQ(child.Wait(30000), 0);
        const QStringList prints = QDir(QString::fromStdString(out)).entryList({"*.png"}, QDir::Files);
        ASSERT_EQ(prints.size(), 1);
        const QImage png(QString::fromStdString(out) + "/" + prints.front());
        EXPECT_EQ(png.size(), QSize(600, 566));
    }
}

}  // namespace
