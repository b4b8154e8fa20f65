// The headless receiver's files as an operator meets them: under a German
// locale every number it writes (the print's name, its header, the heard log,
// the page) and every number it reads from rigctld keeps its decimal point;
// piped into `head -n 1`, it ends when the pipe closes and still saves its
// last print; and what it saves is synced into its folder without touching
// the process's umask, watched with strace.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "grab/PrintPicture.h"
#include "platform/linux/SoundFiles.h"
#include "support/DialRigctld.h"
#include "support/HellAudio.h"
#include "support/Process.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mismatching pixels between the picture's first header line and `line` drawn
// in the header's font where the header puts it.
int HeaderMismatches(const QImage& png, const std::string& line) {
    QImage want(png.width(), 14, QImage::Format_RGB32);
    want.fill(0xFFFFFFFF);
    app::DrawText(want, 4, 0, line, false);
    int bad = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < png.width(); ++x) bad += (png.pixel(x, 2 + y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
    return bad;
}

class HeadlessFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        std::filesystem::create_directories(Path("config/tamblin"));
        std::ofstream(Path("config/tamblin/tamblin.conf")) << "[grab]\nweb=true\n";
    }
    void TearDown() override {
        for (const char* name : {"LOCPATH", "LC_ALL", "LANG", "ASAN_OPTIONS"}) unsetenv(name);
    }
    std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    // Messages of `text` at "3 Char/min" on a 1000 Hz tone from 2026-12-15
    // 20:30:00 UTC, each with eight character times of silence after it (a
    // message ends two character times after its last character).
    std::string Recording(const std::string& text, int messages) {
        const int charSamples = static_cast<int>(testing_support::MakeHellAudio(1, "C", 1.0, 0, 0).size());
        std::vector<int16_t> samples;
        for (int i = 0; i < messages; ++i) {
            const auto one = testing_support::MakeHellAudio(1, "  " + text, 1.0, 5 * 11025, 8 * charSamples);
            samples.insert(samples.end(), one.begin(), one.end());
        }
        const std::string path = Path("20261215T203000Z_1000Hz.wav");
        std::string error;
        auto w = platform::CreateRecording(path, &error);
        EXPECT_TRUE(w) << error;
        if (w) {
            EXPECT_TRUE(w->Write(samples.data(), static_cast<int>(samples.size())));
            w->Close();
        }
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(HeadlessFilesTest, AGermanLocaleKeepsEveryDecimalPoint) {
    // de_DE.UTF-8 made for this test alone, in a folder of its own.
    const std::string locales = Path("locales");
    std::filesystem::create_directories(locales);
    testing_support::Child localedef({"localedef", "-i", "de_DE", "-f", "UTF-8", locales + "/de_DE.UTF-8"});
    ASSERT_TRUE(localedef.Started());
    ASSERT_EQ(localedef.Wait(120000), 0) << "localedef (Debian package locales) could not make de_DE.UTF-8";
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    {
        // The locale is in force: the shell's printf writes a decimal comma.
        const std::string probe = Path("probe.txt");
        testing_support::Child printf({"/usr/bin/printf", "%.3f", "1000.5"}, probe);
        ASSERT_EQ(printf.Wait(10000), 0);
        ASSERT_EQ(ReadAll(probe), "1000,500");
    }
    const std::string wav = Recording("HI", 1);

    struct Case {
        const char* tag;
        std::optional<std::string> dialAnswer;  // rigctld's frequency, as a rigctld may print it
        const char* print;  // the name after its UTC minute
        const char* header;
        const char* pageFrequency;
    } cases[] = {
        // Column 223 of the waterfall: 1000.314 Hz.
        {"audio", std::nullopt, "_1000.314Hz_3cpm.png", "1000.314 Hz   3 Char/min",
         "1000.314 Hz audio"},
        // Upper sideband: the dial plus the cursor's audio frequency.
        {"radio", "10140000.000000", "_10141000Hz_3cpm.png",
         "1000.314 Hz   10141.000 kHz   3 Char/min", "10141.000 kHz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::optional<testing_support::DialRigctld> rigctld;
        const std::string out = Path(std::string("prints_") + c.tag);
        const std::string heard = Path(std::string("heard_") + c.tag + ".tsv");
        std::vector<std::string> args{TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav, "--fast",
                                      "--cursor-hz", "1000.3", "--out", out, "--heard", heard};
        if (c.dialAnswer) {
            rigctld.emplace(*c.dialAnswer);
            args.insert(args.end(), {"--rigctld", rigctld->Address()});
        }
        testing_support::Child child(args, Path(std::string("stdout_") + c.tag));
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Wait(240000), 0);

        const QStringList prints = QDir(QString::fromStdString(out)).entryList({"2026*.png"}, QDir::Files);
        ASSERT_EQ(prints.size(), 1);
        const std::string name = prints.front().toStdString();
        EXPECT_TRUE(name.starts_with("20261215T20") && name.ends_with(c.print)) << name;
        const QImage png(QString::fromStdString(out + "/" + name));
        EXPECT_EQ(HeaderMismatches(png, c.header), 0) << c.header;
        EXPECT_NE(ReadAll(out + "/index.html").find(c.pageFrequency), std::string::npos);
        // The message's line: its band's audio frequency with a point, near
        // the tone; on the air the dial plus that, in whole hertz.
        const std::string log = ReadAll(heard);
        const std::string body = log.substr(log.find('\n') + 1);
        EXPECT_EQ(ReadAll(Path(std::string("stdout_") + c.tag)), body);
        std::vector<std::string> col(1);
        for (char ch : body.substr(0, body.find('\n'))) {
            if (ch == '\t')
                col.emplace_back();
            else
                col.back().push_back(ch);
        }
        ASSERT_EQ(col.size(), 9u) << log;
        EXPECT_EQ(col[8], "HI");
        double audio = 0;
        const auto [end, ec] = std::from_chars(col[3].data(), col[3].data() + col[3].size(), audio);
        EXPECT_TRUE(ec == std::errc() && end == col[3].data() + col[3].size()) << col[3];
        EXPECT_EQ(col[3].rfind('.'), col[3].size() - 4) << col[3];  // three decimals
        EXPECT_NEAR(audio, 1000.0, 2.0);
        EXPECT_EQ(col[2], c.dialAnswer ? "10141000" : "") << log;
    }
}

// `tamblin --headless ... | head -n 1`: head takes the first message and goes;
// the receiver's next line meets a closed pipe, which ends the run as SIGTERM
// does, with status 0 and the last print saved.
TEST_F(HeadlessFilesTest, PipedIntoHeadItSavesItsLastPrint) {
    const std::string wav = Recording("HI", 5);
    const std::string out = Path("prints");
    const std::string first = Path("first.txt");
    testing_support::Child shell({"/bin/bash", "-c", "\"$0\" --headless --replay \"$1\" --fast --out \"$2\" --heard - "
                                                     "| head -n 1; exit \"${PIPESTATUS[0]}\"",
                                  TAMBLIN_BINARY_DIR "/tamblin", wav, out},
                                 first, Path("stderr.txt"));
    ASSERT_TRUE(shell.Started());
    EXPECT_EQ(shell.Wait(240000), 0) << ReadAll(Path("stderr.txt"));
    const std::string line = ReadAll(first);
    ASSERT_GE(line.size(), 4u);
    EXPECT_NE(line.find("\t3cpm\t"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 4), "\tHI\n");
    const QStringList prints = QDir(QString::fromStdString(out)).entryList({"2026*.png"}, QDir::Files);
    ASSERT_EQ(prints.size(), 1) << ReadAll(Path("stderr.txt"));
    EXPECT_FALSE(QImage(QString::fromStdString(out) + "/" + prints.front()).isNull());
}

// Each file it saves (the print, latest.png, index.html) has its folder synced
// after it got its name, so that it survives a power cut; and no file is made
// by changing the umask, which other threads would share for that moment.
TEST_F(HeadlessFilesTest, SavedFilesHaveTheirFolderSyncedAndTheUmaskIsNeverChanged) {
    const std::string wav = Recording("HI", 1);
    const std::string out = Path("prints");
    const std::string trace = Path("trace.txt");
    // The leak checker cannot run under a tracer; everything else stays on.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    testing_support::Child child({"strace", "-f", "-qq", "-e", "trace=umask,openat,fsync,rename,renameat,renameat2,link,linkat", "-o", trace,
                                  TAMBLIN_BINARY_DIR "/tamblin", "--headless", "--replay", wav, "--fast", "--out", out,
                                  "--heard", "-"},
                                 "/dev/null", Path("stderr.txt"));
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.Wait(240000), 0) << ReadAll(Path("stderr.txt"));
    const std::string text = ReadAll(trace);
    ASSERT_NE(text.find("openat("), std::string::npos) << "strace wrote no trace";
    EXPECT_EQ(text.find("umask("), std::string::npos);
    // The folder opened as a directory (its descriptor by process), then synced.
    std::map<std::string, std::string> folderFd;  // "pid fd"
    std::vector<std::string> named;               // final names, in order
    int syncedAfterName = 0;
    bool pendingName = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        if (line.find("openat(AT_FDCWD, \"" + out + "\", O_RDONLY") != std::string::npos &&
            line.find("O_DIRECTORY") != std::string::npos) {
            const auto eq = line.rfind("= ");
            if (eq != std::string::npos) folderFd[pid + " " + line.substr(eq + 2)] = pid;
        } else if ((line.find(" rename") != std::string::npos || line.find(" link") != std::string::npos) &&
                   line.find(out + "/.") != std::string::npos && line.rfind("= 0") == line.size() - 3) {
            named.push_back(line);
            pendingName = true;
        } else if (const auto at = line.find(" fsync("); at != std::string::npos && pendingName) {
            const std::string fd = line.substr(at + 7, line.find(')', at) - at - 7);
            if (folderFd.count(pid + " " + fd)) {
                ++syncedAfterName;
                pendingName = false;
            }
        }
    }
    // The print, latest.png and index.html.
    EXPECT_EQ(named.size(), 3u) << text;
    EXPECT_EQ(syncedAfterName, 3) << text;
}

}  // namespace
