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

TEST_F(PttTest, KeysOnlyWhileOpenAndCloseReleasesFirst) {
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
    EXPECT_FALSE(port.lines);  // a port is never closed keyed
    station::PttOff();
    station::ClosePttPort();
    EXPECT_EQ(port.events, (Events{"open COM2", "on", "off", "on", "off", "close"}));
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
    station::ApplySetup("G4ABC", 0);
    EXPECT_TRUE(IsOpen());
    EXPECT_FALSE(port.lines);
    EXPECT_EQ(port.events, (Events{"open COM1", "off", "close", "open COM1"}));

    // "NONE" while a port is open closes it; later keying touches nothing.
    port.events.clear();
    station::ApplySetup("G4ABC", 4);
    EXPECT_FALSE(IsOpen());
    station::PttOn();
    station::PttOff();
    EXPECT_EQ(port.events, (Events{"off", "close"}));

    // A port that will not open: warned, nothing keyed until a later good Setup.
    port.events.clear();
    port.failOpen = true;
    station::ApplySetup("G4ABC", 2);
    station::PttOff();
    station::PttOn();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(port.events, (Events{"open COM3"}));
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{kCannotOpen}));
    EXPECT_STREQ(station::Station().settings.PortName, "COM3");
}

// Setup OK while a transmission runs: the old port is released before it is
// closed, and the transmission goes on keyed on the new port.
TEST_F(PttTest, SetupOkDuringATransmissionMovesTheKeying) {
    struct Case {
        const char* name;
        int fromItem, toItem;
        bool newOpens;
        Events events;
        bool keyedAfter;
    } cases[] = {
        {"same port", 0, 0, true, {"open COM1", "on", "off", "close", "open COM1", "on"}, true},
        {"other port", 0, 2, true, {"open COM1", "on", "off", "close", "open COM3", "on"}, true},
        {"to NONE", 1, 4, true, {"open COM2", "on", "off", "close"}, false},
        {"from NONE", 4, 3, true, {"open COM4", "on"}, true},
        {"new port fails", 0, 1, false, {"open COM1", "on", "off", "close", "open COM2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        station::ResetStationState();
        port = FakeSerialPort{};
        station::SetPttDevice(&port);
        warnings.boxes.clear();
        station::ApplySetup("G4ABC", c.fromItem);
        station::PttOn();  // Tx ON
        port.failOpen = !c.newOpens;
        station::ApplySetup("G4ABC", c.toItem);
        EXPECT_EQ(port.events, c.events);
        EXPECT_EQ(port.lines, c.keyedAfter);
        EXPECT_EQ(warnings.boxes.size(), c.newOpens ? 0u : 1u);
        station::PttOff();  // Tx OFF releases the port now in use
        EXPECT_FALSE(port.lines);
    }
}

// An adapter pulled out: the first failing key reports it once, in a notice
// that does not wait (Tx OFF stays usable behind it), later keying is quiet,
// and the next Tx ON opens the port again.
TEST_F(PttTest, ALostPortIsReportedOnceAndTriedAgainAtTheNextTxOn) {
    SetPortName("COM1");
    station::OpenPttPort();
    station::PttOn();
    port.gone = true;
    station::PttOff();
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(warnings.notices,
              (std::vector<std::pair<std::string, std::string>>{{"Orvell Tamblin Program", "PTT port lost: /dev/fake"}}));
    EXPECT_TRUE(warnings.boxes.empty());
    station::PttOn();  // still gone: tried, nothing said
    station::PttOff();
    EXPECT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(port.events, (Events{"open COM1", "on", "off", "close", "open COM1"}));

    port.gone = false;  // plugged in again
    port.events.clear();
    station::PttOn();
    EXPECT_TRUE(IsOpen());
    EXPECT_TRUE(port.lines);
    station::PttOff();
    EXPECT_EQ(port.events, (Events{"open COM1", "on", "off"}));
    EXPECT_EQ(warnings.notices.size(), 1u);
    EXPECT_TRUE(warnings.boxes.empty());
}

TEST_F(PttTest, TheEmergencyReleaseActsOnTheOpenPortOnly) {
    station::ReleaseKeyingFromSignal();
    SetPortName("COM1");
    station::OpenPttPort();
    station::PttOn();
    station::ReleaseKeyingFromSignal();
    EXPECT_FALSE(port.lines);
    station::ClosePttPort();
    station::ReleaseKeyingFromSignal();
    station::SetPttDevice(nullptr);
    station::ReleaseKeyingFromSignal();
    EXPECT_EQ(port.events, (Events{"open COM1", "on", "release", "off", "close"}));
}

// RF in the USB cable: the release fails (EPROTO) with the lines still
// asserted. Never a success: told as "PTT release not confirmed" after Tx OFF
// and at the close, which sends it again; a confirmed one says nothing.
TEST_F(PttTest, AReleaseTheLinesDoNotConfirmIsToldAndSentAgain) {
    SetPortName("COM2");
    station::OpenPttPort();
    ASSERT_TRUE(IsOpen());
    port.releaseFailure = "release failed: Protocol error";
    station::PttOn();
    station::PttOff();
    ASSERT_TRUE(port.lines);
    station::CheckPttFailure();
    const std::pair<std::string, std::string> notConfirmed{
        "Orvell Tamblin Program", "PTT release not confirmed: /dev/fake: release failed: Protocol error"};
    EXPECT_EQ(warnings.notices, (std::vector<std::pair<std::string, std::string>>{notConfirmed}));
    station::CheckPttFailure();
    EXPECT_EQ(warnings.notices.size(), 1u) << "told once per release";
    station::ClosePttPort();
    EXPECT_EQ(warnings.notices, (std::vector<std::pair<std::string, std::string>>{notConfirmed, notConfirmed}));
    EXPECT_EQ(port.events, (Events{"open COM2", "on", "off", "off", "close"}));

    // Confirmed: nothing is told.
    port.releaseFailure.clear();
    warnings.notices.clear();
    station::OpenPttPort();
    station::PttOn();
    station::PttOff();
    station::CheckPttFailure();
    station::ClosePttPort();
    EXPECT_FALSE(port.lines);
    EXPECT_TRUE(warnings.notices.empty());
    EXPECT_TRUE(warnings.boxes.empty());
}

}  // namespace
