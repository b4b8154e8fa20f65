// The settings folder choice and tamblin.conf: what is read back, what is kept,
// and how a damaged file or value is ignored.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "station/StationState.h"
#include "station/Config.h"
#include "station/Settings.h"
#include "support/Fakes.h"

namespace fs = std::filesystem;
using station::Conf;

namespace {

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        root = fs::path(tmp_.path().toStdString());
        oldCwd_ = fs::current_path();
        fs::create_directory(root / "work");
        fs::current_path(root / "work");
        station::ResetStationState();
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        station::ResetStationState();
    }

    static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
    static std::string Read(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    static int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

    QTemporaryDir tmp_;
    fs::path root;
    fs::path oldCwd_;
};

struct FolderCase {
    const char* name;
    const char* dir;         // --config-dir, "" when not given
    bool iniInWorkingFolder; // HOLVRANE.INI (a directory when "dir-ini") in the working folder
    const char* xdg;         // XDG_CONFIG_HOME relative to the temporary root, or absent / relative as is
    const char* expected;    // relative to the temporary root
};

const FolderCase kFolderCases[] = {
    {"config-dir wins, relative to the working folder", "mine/", true, "/xdg", "work/mine"},
    {"portable station: HOLVRANE.INI in the working folder", "", true, "/xdg", "work"},
    {"XDG_CONFIG_HOME", "", false, "/xdg", "xdg/tamblin"},
    {"XDG_CONFIG_HOME unset: ~/.config", "", false, nullptr, "home/.config/tamblin"},
    {"a relative XDG_CONFIG_HOME is ignored", "", false, "relative", "home/.config/tamblin"},
};

}  // namespace

TEST_F(ConfigTest, TheFolderIsChosenOnceAndNotCreated) {
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        fs::remove(root / "work" / "HOLVRANE.INI");
        if (c.iniInWorkingFolder) Write(root / "work" / "HOLVRANE.INI", "G4ABC NONE NONE");
        std::string xdg = c.xdg && c.xdg[0] == '/' ? (root.string() + c.xdg) : (c.xdg ? c.xdg : "");
        EnvVar xdgVar("XDG_CONFIG_HOME", c.xdg ? xdg.c_str() : nullptr);
        EnvVar homeVar("HOME", (root / "home").c_str());
        station::ChooseConfigFolder(c.dir);
        EXPECT_EQ(fs::path(station::ConfigFolder()), root / c.expected);
        EXPECT_EQ(fs::path(station::ConfigFilePath("tamblin.conf")), root / c.expected / "tamblin.conf");
        EXPECT_FALSE(fs::exists(root / "xdg"));
        EXPECT_FALSE(fs::exists(root / "home"));
    }
}

// A working folder holding HOLVRANE.INI that someone else can write to could
// choose the keying device and programs to run: not taken, and the
// missing-settings warning says why.
TEST_F(ConfigTest, AWorkingFolderNotTheUsersAloneIsNotTheSettingsFolder) {
    const fs::path work = root / "work";
    Write(work / "HOLVRANE.INI", "G4ABC COM1 COM1");
    EnvVar xdgVar("XDG_CONFIG_HOME", (root / "xdg").c_str());
    const uid_t me = geteuid();
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        const char* why;  // "" when the folder is taken
    } cases[] = {
        {"yours alone", 0755, me, ""},
        {"writable by its group", 0775, me, " is writable by others"},
        {"writable by all, sticky", 01777, me, " is writable by others"},
        {"another user's", 0755, 65534, " belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != me && me != 0) continue;  // only root can give a folder away
        ASSERT_EQ(::chown(work.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(work.c_str(), c.mode), 0);
        station::ResetStationState();
        station::ChooseConfigFolder("");
        testing_support::WarningRecorder warnings;
        station::LoadStationSettings();
        if (!*c.why) {
            EXPECT_EQ(fs::path(station::ConfigFolder()), work);
            EXPECT_EQ(station::ConfigFolderRefused(), "");
            EXPECT_TRUE(warnings.boxes.empty());
            EXPECT_STREQ(station::Station().settings.PortName, "COM1");
            continue;
        }
        EXPECT_EQ(fs::path(station::ConfigFolder()), root / "xdg" / "tamblin");
        const std::string why = "HOLVRANE.INI of " + work.string() + " not used: " + work.string() + c.why;
        EXPECT_EQ(station::ConfigFolderRefused(), why);
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].second,
                  "No Configuration File !\nRun Set Up if you want to\n use program to  Transmit\n\n" + why);
        EXPECT_STREQ(station::Station().settings.PortName, "NONE") << "its port is not keyed";
    }
    ASSERT_EQ(::chown(work.c_str(), me, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(work.c_str(), 0755), 0);
}

TEST_F(ConfigTest, AFolderIsMadeOnFirstWriteAndAFileInTheWayIsAnError) {
    EXPECT_EQ(station::ConfigFilePath("HOLVRANE.INI"), "HOLVRANE.INI");  // not chosen: the working folder
    station::ChooseConfigFolder((root / "a" / "b").string());
    station::MakeConfigFolder();
    EXPECT_TRUE(fs::is_directory(root / "a" / "b"));

    Write(root / "file", "x");
    station::ChooseConfigFolder((root / "file" / "sub").string());
    EXPECT_THROW(station::MakeConfigFolder(), std::runtime_error);
}

TEST_F(ConfigTest, ValuesSurviveASaveAndOtherSectionsAreKept) {
    station::ChooseConfigFolder((root / "conf").string());
    fs::create_directory(root / "conf");
    // Written by hand, or by a later version of the program.
    Write(root / "conf" / "tamblin.conf", "[sound]\ninput=USB Audio\n\n[receive]\ncursor_x=17\n");

    Conf conf = Conf::Load();
    station::ReceiveSection r;
    r.speed = 3;
    r.sensitivity = 1;
    r.threshold = 100;
    r.beaconText = "CQ CQ, DE G4ABC \"HELL\"\n; # = [x] \xc3\x84";  // line break, INI specials, UTF-8
    station::WriteReceiveSection(conf, r);  // no cursor column: removed
    ASSERT_TRUE(conf.Save());

    Conf back = Conf::Load();
    station::ReceiveSection b = station::ReadReceiveSection(back);
    EXPECT_EQ(b.speed, 3);
    EXPECT_EQ(b.sensitivity, 1);
    EXPECT_EQ(b.threshold, 100);
    EXPECT_EQ(b.cursorX, std::nullopt);
    EXPECT_EQ(b.beaconText, r.beaconText);
    EXPECT_EQ(back.Text("sound", "input"), "USB Audio");

    r.cursorX = 599;
    station::WriteReceiveSection(back, r);
    ASSERT_TRUE(back.Save());
    EXPECT_EQ(station::ReadReceiveSection(Conf::Load()).cursorX, 599);
}

struct DamageCase {
    const char* name;
    const char* text;  // nullptr: a directory in its place
    int stderrLines;
};

const DamageCase kDamageCases[] = {
    {"garbage", "\x01\x02garbage\xff\n[receive\nspeed=2\n", 2},  // one line for each line
    {"out of range and not numbers",
     "[receive]\nspeed=4\nsensitivity=0\nthreshold=101\ncursor_x=-1\n[beacon]\n", 4},
    {"not numbers", "[receive]\nspeed=two\nsensitivity=\nthreshold=5x\ncursor_x=600\n", 4},
    {"a directory in its place", nullptr, 1},
};

TEST_F(ConfigTest, ADamagedFileOrValueIsIgnoredWithOneLineEach) {
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        fs::path p = root / c.name;
        if (c.text)
            Write(p, c.text);
        else
            fs::create_directory(p);
        ::testing::internal::CaptureStderr();
        station::ReceiveSection r = station::ReadReceiveSection(Conf::LoadFrom(p.string()));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.speed || r.sensitivity || r.threshold || r.cursorX || r.beaconText);
        EXPECT_EQ(Lines(err), c.stderrLines) << err;
        EXPECT_NE(err.find(p.string()), std::string::npos) << err;
    }
}

TEST_F(ConfigTest, AGoodValueBesideABadOneIsKept) {
    Write(root / "t.conf", "[receive]\nspeed=0\nthreshold=500\n");
    ::testing::internal::CaptureStderr();
    station::ReceiveSection r = station::ReadReceiveSection(Conf::LoadFrom((root / "t.conf").string()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.speed, 0);
    EXPECT_EQ(r.threshold, std::nullopt);
    EXPECT_EQ(Lines(err), 1);
}

TEST_F(ConfigTest, ADamagedFileIsLeftForMendingAndADirectoryIsNotReplaced) {
    station::ChooseConfigFolder(root.string());
    const std::string damaged = "[ptt]\nmethod=rigctld\n\x01[receive\nspeed=1\n";
    Write(root / "tamblin.conf", damaged);
    ::testing::internal::CaptureStderr();
    Conf conf = Conf::Load();
    conf.SetInt("receive", "speed", 2);
    EXPECT_FALSE(conf.Save());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not written"), std::string::npos);
    EXPECT_NE(conf.SaveError(), "");
    std::ifstream in(root / "tamblin.conf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);

    fs::remove(root / "tamblin.conf");
    fs::create_directory(root / "tamblin.conf");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(conf.Save());
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
    EXPECT_TRUE(fs::is_directory(root / "tamblin.conf"));
}

TEST_F(ConfigTest, APipeInPlaceOfTheFileDoesNotBlock) {
    ASSERT_EQ(mkfifo((root / "fifo.conf").c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    Conf conf = Conf::LoadFrom((root / "fifo.conf").string());
    EXPECT_EQ(Lines(::testing::internal::GetCapturedStderr()), 1);
    EXPECT_EQ(conf.Text("receive", "speed"), std::nullopt);
}
