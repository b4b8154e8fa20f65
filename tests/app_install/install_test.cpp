// The installed program: `cmake --install` into a temporary DESTDIR, the desktop
// entry validated, the installed binary started offscreen from another working
// folder, with XDG_CONFIG_HOME in a temporary folder, and played from inside by
// the preloaded driver (driver/Driver.cpp).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"

namespace fs = std::filesystem;
using testing_support::Child;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream f(p);
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dest_ = new QTemporaryDir;
        ASSERT_TRUE(dest_->isValid());
        setenv("DESTDIR", dest_->path().toUtf8().constData(), 1);
        Child install({TAMBLIN_CMAKE, "--install", TAMBLIN_BINARY_DIR, "--prefix", "/usr"}, "/dev/null");
        installed_ = install.Wait(120000) == 0;
        unsetenv("DESTDIR");
    }
    static void TearDownTestSuite() {
        delete dest_;
        dest_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(installed_);
        ASSERT_TRUE(tmp_.isValid());
        root = fs::path(tmp_.path().toStdString());
        fs::create_directories(root / "work");
        fs::create_directories(root / "xdg");
        oldCwd_ = fs::current_path();
        fs::current_path(root / "work");
    }
    void TearDown() override { fs::current_path(oldCwd_); }

    static fs::path Prefix() { return fs::path(dest_->path().toStdString()) / "usr"; }

    // Runs the installed program in the working folder, as from a desktop menu
    // (offscreen), with the driver taking `steps`; its exit code.
    int Run(const std::string& steps, const std::vector<std::string>& extraArgs = {}) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // No sound server: the desktop's sound is left alone (a warning box, answered).
        setenv("PULSE_SERVER", (root / "no-sound-server").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
        setenv("TAMBLIN_DRIVER_DO", steps.c_str(), 1);
        setenv("TAMBLIN_DRIVER_LOG", (root / "driver.log").c_str(), 1);
        setenv("LD_PRELOAD", TAMBLIN_DRIVER, 1);
        // A sanitized build's runtime wants to come first; the driver only adds itself.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        // Full stacks, so that leaks of the ALSA plugins PortAudio probes and
        // unloads are recognised by the suppressions (tests/lsan.supp).
        const char* env = std::getenv("LSAN_OPTIONS");
        const std::string lsan = env ? env : "";
        setenv("LSAN_OPTIONS", (lsan + ":fast_unwind_on_malloc=0").c_str(), 1);
        std::vector<std::string> args{(Prefix() / "bin" / "tamblin").string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        Child program(args, (root / "stdout.txt").string());
        int code = program.Wait(60000);
        for (const char* v :
             {"LD_PRELOAD", "TAMBLIN_DRIVER_DO", "TAMBLIN_DRIVER_LOG", "XDG_CONFIG_HOME", "PULSE_SERVER"})
            unsetenv(v);
        setenv("LSAN_OPTIONS", lsan.c_str(), 1);
        return code;
    }

    std::vector<std::string> Log() const { return Lines(root / "driver.log"); }

    static inline QTemporaryDir* dest_ = nullptr;
    static inline bool installed_ = false;
    QTemporaryDir tmp_;
    fs::path root;
    fs::path oldCwd_;
};

const char* const kNoSettingsBox =
    "box Orvell Tamblin Program|No Configuration File !\\nRun Set Up if you want to\\n use program to  Transmit";

bool HasLine(const std::vector<std::string>& log, const std::string& start) {
    for (const auto& l : log)
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

TEST_F(Installed, FilesAndDesktopEntryAreInPlaceAndTheCommandLineAnswers) {
    for (const char* f : {"bin/tamblin", "libexec/tamblin/tamblin-pttguard", "share/tamblin/tamblin.htm",
                          "share/applications/tamblin.desktop", "share/icons/hicolor/scalable/apps/tamblin.svg",
                          "share/icons/hicolor/48x48/apps/tamblin.png", "share/man/man1/tamblin.1.gz",
                          "share/metainfo/org.tamblin.Tamblin.metainfo.xml"})
        EXPECT_TRUE(fs::is_regular_file(Prefix() / f)) << f;
    EXPECT_EQ(Read(Prefix() / "share/tamblin/tamblin.htm"), Read(fs::path(TAMBLIN_SOURCE_DIR) / "tamblin.htm"));

    Child validate({"desktop-file-validate", (Prefix() / "share/applications/tamblin.desktop").string()},
                   (root / "validate.txt").string());
    EXPECT_EQ(validate.Wait(30000), 0) << Read(root / "validate.txt");
    EXPECT_EQ(Read(root / "validate.txt"), "");  // not even a hint
    const std::string entry = Read(Prefix() / "share/applications/tamblin.desktop");
    for (const char* line : {"\nExec=tamblin\n", "\nIcon=tamblin\n", "\nTerminal=false\n",
                             "\nCategories=Network;HamRadio;\n", "\nGenericName=", "\nComment="})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    // No display needed for these.
    unsetenv("QT_QPA_PLATFORM");
    Child version({(Prefix() / "bin/tamblin").string(), "--version"}, (root / "version.txt").string());
    EXPECT_EQ(version.Wait(30000), 0);
    EXPECT_EQ(Read(root / "version.txt").rfind("tamblin ", 0), 0u);
    Child bad({(Prefix() / "bin/tamblin").string(), "--no-such-option"}, "/dev/null");
    EXPECT_EQ(bad.Wait(30000), 2);
}

TEST_F(Installed, AFreshStationKeepsItsSettingsUnderXdgConfigHomeAndFindsTheInstalledHelp) {
    ASSERT_EQ(Run("setup,help,exit"), 0) << Read(root / "driver.log");
    const std::vector<std::string> log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], kNoSettingsBox);
    EXPECT_TRUE(HasLine(log, "setup"));
    EXPECT_TRUE(HasLine(log, "help " + (Prefix() / "share/tamblin/tamblin.htm").string()));
    EXPECT_TRUE(HasLine(log, "exit"));

    EXPECT_EQ(Read(root / "xdg/tamblin/HOLVRANE.INI"), "T3ST NONE NONE");
    EXPECT_TRUE(fs::is_regular_file(root / "xdg/tamblin/tamblin.conf"));
    EXPECT_TRUE(fs::is_empty(root / "work"));  // nothing in the working folder

    // The next start reads it from there: no warning.
    fs::remove(root / "driver.log");
    ASSERT_EQ(Run("exit"), 0);
    EXPECT_FALSE(HasLine(Log(), kNoSettingsBox));
}

TEST_F(Installed, APortableStationStaysInItsWorkingFolder) {
    std::ofstream(root / "work/HOLVRANE.INI") << "G4ABC NONE NONE";
    ASSERT_EQ(Run("setup,exit"), 0) << Read(root / "driver.log");
    EXPECT_FALSE(HasLine(Log(), kNoSettingsBox));
    EXPECT_TRUE(HasLine(Log(), "setup"));
    EXPECT_EQ(Read(root / "work/HOLVRANE.INI"), "T3ST NONE NONE");
    EXPECT_TRUE(fs::is_regular_file(root / "work/tamblin.conf"));
    EXPECT_FALSE(fs::exists(root / "xdg/tamblin"));  // (the sound server's client may keep its own folder there)
}

TEST_F(Installed, ConfigDirChoosesTheFolderOutright) {
    std::ofstream(root / "work/HOLVRANE.INI") << "G4ABC NONE NONE";
    ASSERT_EQ(Run("setup,exit", {"--config-dir", (root / "radio2").string()}), 0) << Read(root / "driver.log");
    EXPECT_TRUE(HasLine(Log(), kNoSettingsBox));  // the working folder's file is not this station's
    EXPECT_EQ(Read(root / "radio2/HOLVRANE.INI"), "T3ST NONE NONE");
    EXPECT_EQ(Read(root / "work/HOLVRANE.INI"), "G4ABC NONE NONE");
    EXPECT_FALSE(fs::exists(root / "xdg/tamblin"));  // (the sound server's client may keep its own folder there)
}
