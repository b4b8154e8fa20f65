// The settings file: what Setup OK writes, what start-up and Setup OK read back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "station/Settings.h"
#include "station/StationState.h"
#include "support/Fakes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WarningRecorder;

const std::pair<std::string, std::string> kMissingBox{
    "Orvell Tamblin Program", "No Configuration File !\nRun Set Up if you want to\n use program to  Transmit"};

// Each test runs in a fresh temporary working directory with fresh state.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        char pattern[] = "/tmp/station_settings_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        station::ResetStationState();
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
        station::ResetStationState();
    }

    static void Write(const std::string& bytes) {
        std::FILE* f = std::fopen(station::kSettingsFile, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static std::string Read() {
        std::string s;
        if (std::FILE* f = std::fopen(station::kSettingsFile, "rb")) {
            for (int c; (c = std::getc(f)) != EOF;) s += static_cast<char>(c);
            std::fclose(f);
        }
        return s;
    }
    static std::string Callsign() { return station::Station().settings.Callsign; }
    static std::string PortName() { return station::Station().settings.PortName; }

    fs::path old_, dir_;
};

TEST_F(SettingsTest, SetupOkWritesTheBoxAndPortFieldsAndReadsTwoBack) {
    struct Case {
        const char* box;
        int item;
        const char* file;
        const char* callsign;
        const char* port;
    } cases[] = {
        {"", 1, "NOCALL  COM2 COM2", "NOCALL", "COM2"},
        {"   ", 0, "NOCALL  COM1 COM1", "NOCALL", "COM1"},
        // The callsign loses its blanks and line breaks, so that what is written
        // reads back as written.
        {"G4ABC XYZ", 2, "G4ABCXYZ COM3 COM3", "G4ABCXYZ", "COM3"},
        {"G4ABC /P", 1, "G4ABC/P COM2 COM2", "G4ABC/P", "COM2"},
        {" \tG4ABC\t", 0, "G4ABC COM1 COM1", "G4ABC", "COM1"},
        {"g4abc", 3, "g4abc COM4 COM4", "g4abc", "COM4"},
        {"G4ABC", 4, "G4ABC NONE NONE", "G4ABC", "NONE"},
        {"G4ABC", -1, "G4ABC NONE NONE", "G4ABC", "NONE"},
        {"G4\nABC\n", 0, "G4ABC COM1 COM1", "G4ABC", "COM1"},
        {"G4\r\nABC", 0, "G4ABC COM1 COM1", "G4ABC", "COM1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        station::ResetStationState();
        std::string text = station::SettingsFileText(c.box, c.item);
        EXPECT_EQ(text, c.file);
        station::WriteSettingsFile(text);
        EXPECT_EQ(Read(), c.file);
        station::ReadSettingsBack();
        EXPECT_EQ(Callsign(), c.callsign);
        EXPECT_EQ(PortName(), c.port);
    }
}

TEST_F(SettingsTest, WriteReplacesTheWholeFile) {
    Write("A-VERY-LONG-CALLSIGN-THAT-WAS-HERE COM1 COM1\r\n");
    station::WriteSettingsFile("AB");
    EXPECT_EQ(Read(), "AB");
}

// A full disk (a file size limit stands in for it) leaves the settings as they
// were, never an empty file; a FIFO under the name never blocks Setup OK.
TEST_F(SettingsTest, AFullDiskOrAFifoNeverCostsTheSettingsOrBlocks) {
    Write("G4ABC COM2 COM2");
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    bool threw = false;
    try {
        station::WriteSettingsFile(std::string(200, 'X') + " COM1 COM1");
    } catch (const std::runtime_error&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(threw);
    EXPECT_EQ(Read(), "G4ABC COM2 COM2");

    fs::remove(station::kSettingsFile);
    ASSERT_EQ(::mkfifo(station::kSettingsFile, 0600), 0);
    auto written = std::async(std::launch::async, [] { station::WriteSettingsFile("N0CALL COM3 COM3"); });
    if (written.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Setup OK blocked on a FIFO";
        const int fd = ::open(station::kSettingsFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        written.wait();
        ::close(fd);
        return;
    }
    EXPECT_NO_THROW(written.get());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(station::kSettingsFile)));
    EXPECT_EQ(Read(), "N0CALL COM3 COM3");
}

TEST_F(SettingsTest, MissingFileWarnsAndSetsDefaults) {
    WarningRecorder warnings;
    std::snprintf(station::Station().settings.Callsign, 15, "%s", "OLD");
    EXPECT_TRUE(station::LoadStationSettings());
    ASSERT_EQ(warnings.boxes.size(), 1u);
    EXPECT_EQ(warnings.boxes[0], kMissingBox);
    EXPECT_EQ(Callsign(), "");
    EXPECT_EQ(PortName(), "NONE");
}

// A missing port is "NONE", and so is one that is none of the five names.
TEST_F(SettingsTest, StartUpReadsFieldsAndMissingOrUnknownPortsAreNone) {
    struct Case {
        const char* file;
        const char* callsign;
        const char* port;
    } cases[] = {
        {"G4ABC COM2 COM2", "G4ABC", "COM2"},
        {"G4ABC", "G4ABC", "NONE"},
        {"G4ABC NONE NONE", "G4ABC", "NONE"},
        {"\t\r\n  g4abc\r\n\tCOM3", "g4abc", "COM3"},
        {"", "", "NONE"},
        {"   \r\n", "", "NONE"},
        // An over-long callsign is cut to 14 characters; a port name is taken
        // whole, so "COM12" is not COM1.
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ COM1 COM1", "ABCDEFGHIJKLMN", "COM1"},
        {"G4ABC COM12 COM12", "G4ABC", "NONE"},
        {"G4ABC /P COM1 COM1", "G4ABC", "NONE"},
        {"G4ABC com1", "G4ABC", "NONE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        station::ResetStationState();
        WarningRecorder warnings;
        Write(c.file);
        EXPECT_FALSE(station::LoadStationSettings());
        EXPECT_TRUE(warnings.boxes.empty());
        EXPECT_EQ(Callsign(), c.callsign);
        EXPECT_EQ(PortName(), c.port);
    }
}

TEST_F(SettingsTest, ReadBackKeepsFieldsTheFileDoesNotSupply) {
    std::snprintf(station::Station().settings.PortName, 5, "%s", "COM4");
    Write("G4XYZ");
    station::ReadSettingsBack();
    EXPECT_EQ(Callsign(), "G4XYZ");
    EXPECT_EQ(PortName(), "COM4");
}

// None of these may block or spin: each is "cannot be read" with its reason.
TEST_F(SettingsTest, FilesThatAreNotSmallRegularFilesCannotBeRead) {
    struct Case {
        const char* name;
        void (*make)();
        const char* reason;
    } cases[] = {
        {"FIFO", [] { ASSERT_EQ(mkfifo(station::kSettingsFile, 0644), 0); }, "not a regular file"},
        {"/dev/zero", [] { fs::create_symlink("/dev/zero", station::kSettingsFile); }, "not a regular file"},
        {"too large", [] { Write("G4ABC COM1 COM1" + std::string(70000, ' ')); }, "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(station::kSettingsFile);
        station::ResetStationState();
        c.make();
        WarningRecorder warnings;
        EXPECT_TRUE(station::LoadStationSettings());
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].second, std::string("Cannot read Configuration File !\nHOLVRANE.INI: ") + c.reason);
        EXPECT_EQ(PortName(), "NONE");
    }
    // Exactly the limit still reads.
    fs::remove_all(station::kSettingsFile);
    std::string text = "G4ABC COM2";
    Write(text + std::string(64 * 1024 - text.size(), ' '));
    WarningRecorder warnings;
    EXPECT_FALSE(station::LoadStationSettings());
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_EQ(PortName(), "COM2");
}

TEST_F(SettingsTest, UnreadableFileWarnsAndKeepsDefaultsOrCurrentSettings) {
    fs::create_directory(station::kSettingsFile);
    {
        WarningRecorder warnings;
        EXPECT_TRUE(station::LoadStationSettings());
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
        EXPECT_EQ(warnings.boxes[0].second.rfind("Cannot read Configuration File !\nHOLVRANE.INI: ", 0), 0u)
            << warnings.boxes[0].second;
        EXPECT_EQ(Callsign(), "");
        EXPECT_EQ(PortName(), "NONE");
    }
    {
        std::snprintf(station::Station().settings.Callsign, 15, "%s", "G4ABC");
        std::snprintf(station::Station().settings.PortName, 5, "%s", "COM2");
        WarningRecorder warnings;
        station::ReadSettingsBack();
        EXPECT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(Callsign(), "G4ABC");
        EXPECT_EQ(PortName(), "COM2");
    }
}

TEST_F(SettingsTest, FailedWriteThrowsAndApplySetupStopsThere) {
    fs::create_directory(station::kSettingsFile);
    EXPECT_THROW(station::WriteSettingsFile("G4ABC COM1 COM1"), std::runtime_error);
    try {
        station::WriteSettingsFile("x");
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("HOLVRANE.INI"), std::string::npos) << e.what();
    }
    std::snprintf(station::Station().settings.Callsign, 15, "%s", "OLD");
    std::snprintf(station::Station().settings.PortName, 5, "%s", "NONE");
    WarningRecorder warnings;
    EXPECT_THROW(station::ApplySetup("G4ABC", 0), std::runtime_error);
    EXPECT_EQ(Callsign(), "OLD");
    EXPECT_EQ(PortName(), "NONE");
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST(PortItems, MapBothWays) {
    const char* names[] = {"COM1", "COM2", "COM3", "COM4", "NONE"};
    for (int item = 0; item < 5; ++item) {
        EXPECT_STREQ(station::PortNameForItem(item), names[item]);
        EXPECT_EQ(station::ItemForPortName(names[item]), item);
    }
    EXPECT_STREQ(station::PortNameForItem(-1), "NONE");
    for (const char* other : {"", "COM5", "com1", "COM 1", "NON"}) EXPECT_EQ(station::ItemForPortName(other), -1) << other;
}

}  // namespace
