// PTT keying over the port interface, with a recording port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "station/Ptt.h"
#include "station/Settings.h"
#include "station/StationState.h"
#include "support/Fakes.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeSerialPort;
using testing_support::WarningRecorder;
using Events = std::vector<std::string>;

const std::pair<std::string, std::string> kCannotOpen{"Orvell Quorrel Program", "Cannot open COM Port"};

class PttTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        char pattern[] = "/tmp/station_ptt_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
        station::ResetStationState();
        station::SetPttDevice(&port);
    }
    void TearDown() override {
        station::ResetStationState();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static void SetPortName(const char* name) { std::snprintf(station::Station().settings.PortName, 5, "%s", name); }
    static bool IsOpen() { return station::Station().PttPortOpen; }

    FakeSerialPort port;
    WarningRecorder warnings;
    fs::path old_, dir_;
};

TEST_F(PttTest, KeysOnlyWhileOpenAndCloseLeavesTheLines) {
    station::PttOn();
    station::PttOff();
    station::ClosePttPort();
    EXPECT_TRUE(port.events.empty());

    SetPortName("COM2");
    station::OpenPttPort();
    EXPECT_TRUE(IsOpen());
    EXPECT_FALSE(port.lines);
    station::PttOn();
    EXPECT_TRUE(port.lines);
    station::PttOff();
    EXPECT_FALSE(port.lines);
    station::PttOn();
    station::ClosePttPort();
    EXPECT_FALSE(IsOpen());
    EXPECT_TRUE(port.lines);  // closing does not release the lines itself
    station::PttOff();
    station::ClosePttPort();
    EXPECT_EQ(port.events, (Events{"open COM2", "on", "off", "on", "close"}));
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST_F(PttTest, FailedOpenWarnsOnceAndKeysNothing) {
    struct Case {
        const char* name;
        bool withDevice;
    } cases[] = {{"COM3", true}, {"", true}, {"COM1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        station::ResetStationState();
        port = FakeSerialPort{};
        port.failOpen = true;
        station::SetPttDevice(c.withDevice ? &port : nullptr);
        warnings.boxes.clear();
        SetPortName(c.name);
        station::OpenPttPort();
        station::PttOn();
        station::PttOff();
        station::ClosePttPort();
        EXPECT_FALSE(IsOpen());
        EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{kCannotOpen}));
        EXPECT_EQ(port.events, c.withDevice ? Events{std::string("open ") + c.name} : Events{});
    }
}

TEST_F(PttTest, SetupOkReopensTheChosenPortOrClosesForNone) {
    // Twice the same port: closed and opened again each time, lines off.
    station::ApplySetup("G4ABC", 0);
    station::PttOn();
    station::ApplySetup("G4ABC", 0);
    EXPECT_TRUE(IsOpen());
    EXPECT_FALSE(port.lines);
    EXPECT_EQ(port.events, (Events{"open COM1", "on", "close", "open COM1"}));

    // "NONE" while a port is open closes it; later keying touches nothing.
    port.events.clear();
    station::ApplySetup("G4ABC", 4);
    EXPECT_FALSE(IsOpen());
    station::PttOn();
    station::PttOff();
    EXPECT_EQ(port.events, (Events{"close"}));

    // A port that will not open: warned, nothing keyed until a later good Setup.
    port.events.clear();
    port.failOpen = true;
    station::ApplySetup("G4ABC", 2);
    station::PttOn();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(port.events, (Events{"open COM3"}));
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{kCannotOpen}));
    EXPECT_STREQ(station::Station().settings.PortName, "COM3");
}

TEST_F(PttTest, SetupOkWithAnUnknownSecondWordTriesThatName) {
    port.failOpen = true;
    station::ApplySetup("G4ABC XY", 1);
    EXPECT_EQ(port.events, (Events{"open XY"}));
    EXPECT_EQ(warnings.boxes.size(), 1u);
}

}  // namespace
