// tamblin.conf as the operator wrote it: comments, order, unknown sections and
// duplicates survive a save byte for byte, only changed keys are written, and
// the file is replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/WholeFile.h"
#include "station/Config.h"

namespace fs = std::filesystem;
using station::Conf;

namespace {

class ConfFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        path = tmp_.path().toStdString() + "/tamblin.conf";
    }
    void TearDown() override { platform::SetBeforeRenameHook({}); }
    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QTemporaryDir tmp_;
    std::string path;
};

// Written by hand: comments, blanks around "=", an unknown section, a value
// with ";" and blanks, a duplicate section, a CR LF line, no final line break.
const char kHandWritten[] =
    "; my station\n"
    "# second comment style\n"
    "\n"
    "[grab]\n"
    "folder = /p space;x   ; not a comment\n"
    "every_minutes=10\n"
    "\n"
    "[my tools]  ; unknown to the program\n"
    "colour=green\n"
    "[receive]\r\n"
    "speed = 1\r\n"
    "; keep me\n"
    "[grab]\n"
    "after_save=/usr/local/bin/up # load\n"
    "[beacon]\n"
    "text=\"  CQ\\nDE G4ABC  \"";

TEST_F(ConfFile, ARoundTripKeepsEveryByteButTheChangedKeys) {
    Write(kHandWritten);
    const Conf read = Conf::LoadFrom(path);
    EXPECT_EQ(read.Text("grab", "folder"), "/p space;x   ; not a comment");
    EXPECT_EQ(read.Text("grab", "after_save"), "/usr/local/bin/up # load");  // duplicate section merged on reading
    EXPECT_EQ(read.Int("grab", "every_minutes", 0, 1440), 10);
    EXPECT_EQ(read.Text("beacon", "text"), "  CQ\nDE G4ABC  ");
    EXPECT_EQ(read.Text("my tools", "colour"), "green");

    // The same values set again: nothing is written, not even the file's time.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    Conf same(path);
    same.SetText("grab", "folder", "/p space;x   ; not a comment");
    same.SetInt("receive", "speed", 1);
    same.SetText("beacon", "text", "  CQ\nDE G4ABC  ");
    same.Remove("receive", "cursor_x");
    ASSERT_TRUE(same.Save());
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(Read(), kHandWritten);

    Conf changes(path);
    changes.SetInt("receive", "speed", 3);                   // changed in place, spacing and CR LF kept
    changes.SetText("grab", "after_save", "/bin/up; ok");     // in the second [grab]
    changes.SetInt("receive", "threshold", 40);              // new key: at the end of its section
    changes.SetText("beacon", "text", "CQ \"HELL\"\nK");     // line break: quoted
    changes.SetText("files", "recordings", "~/rec");         // new section: at the end
    changes.Remove("my tools", "colour");
    ASSERT_TRUE(changes.Save());
    EXPECT_EQ(Read(),
              "; my station\n"
              "# second comment style\n"
              "\n"
              "[grab]\n"
              "folder = /p space;x   ; not a comment\n"
              "every_minutes=10\n"
              "\n"
              "[my tools]  ; unknown to the program\n"
              "[receive]\r\n"
              "speed = 3\r\n"
              "threshold=40\n"
              "; keep me\n"
              "[grab]\n"
              "after_save=/bin/up; ok\n"
              "[beacon]\n"
              "text=\"CQ \\\"HELL\\\"\\nK\"\n"
              "\n"
              "[files]\n"
              "recordings=~/rec\n");
    const Conf back = Conf::LoadFrom(path);
    EXPECT_EQ(back.Text("beacon", "text"), "CQ \"HELL\"\nK");
    EXPECT_EQ(back.Text("grab", "after_save"), "/bin/up; ok");
    EXPECT_EQ(back.Int("receive", "speed", 0, 3), 3);
}

TEST_F(ConfFile, ACrashBetweenWriteAndRenameLeavesTheOldFile) {
    Write(kHandWritten);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::SetBeforeRenameHook([] { _exit(42); });
        Conf c(path);
        c.SetInt("receive", "speed", 0);
        c.Save();
        _exit(0);  // not reached when the hook runs
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(Read(), kHandWritten);

    // The next save goes through, and keeps the file's mode.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    Conf c(path);
    c.SetInt("receive", "speed", 0);
    ASSERT_TRUE(c.Save());
    EXPECT_EQ(Conf::LoadFrom(path).Int("receive", "speed", 0, 3), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfFile, ALinkedFileIsWrittenThroughTheLink) {
    const std::string real = tmp_.path().toStdString() + "/real.conf";
    std::ofstream(real, std::ios::binary) << "[receive]\nspeed=1\n";
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    Conf c(path);
    c.SetInt("receive", "speed", 2);
    ASSERT_TRUE(c.Save());
    EXPECT_TRUE(fs::is_symlink(path));
    std::ifstream in(real, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[receive]\nspeed=2\n");
}

}  // namespace
