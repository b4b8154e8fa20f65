// Choosing and driving the keyer of the [ptt] settings, with recording devices.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/RigControl.h"
#include "platform/linux/LinuxDevices.h"
#include "station/Config.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeRigctld.h"
#include "support/Fakes.h"

namespace {

using testing_support::FakeSerialPort;
using testing_support::WarningRecorder;
using Events = std::vector<std::string>;
using Boxes = std::vector<std::pair<std::string, std::string>>;

// A rig link that records what it is asked; failures are handed in by the test.
class FakeRig : public platform::RigPtt {
public:
    bool Open(const std::string& address, std::string& error) override {
        events.push_back("open " + address);
        if (refuse) error = address + ": Connection refused";
        return !refuse;
    }
    void SetTimeout(int ms) override { timeoutMs = ms; }
    void SetPtt(bool on) override {
        events.push_back(on ? "T 1" : "T 0");
        if (on) possiblyKeyed = true;
    }
    std::string TakeFailure() override { return std::exchange(failure, {}); }
    bool PossiblyKeyed() override { return possiblyKeyed; }
    void Close() override { events.push_back("close"); }
    void ReleaseFromSignal() noexcept override { events.push_back("signal T 0"); }

    bool refuse = false;
    std::string failure;
    bool possiblyKeyed = false;  // the test says when a release was answered
    int timeoutMs = 0;
    Events events;
};

class KeyerTest : public ::testing::Test {
protected:
    void SetUp() override {
        station::ResetStationState();
        station::SetKeyingDevices({&serial, &rig, nullptr});
        SetPortName("COM2");
    }
    void TearDown() override { station::ResetStationState(); }
    static void SetPortName(const char* name) { std::snprintf(station::Station().settings.PortName, 5, "%s", name); }
    static station::PttSettings& Ptt() { return station::Station().ptt; }

    FakeSerialPort serial;
    FakeRig rig;
    WarningRecorder warnings;
    Boxes& boxes() { return warnings.boxes; }
};

TEST_F(KeyerTest, SerialLinesChangeOnlyTheChosenLine) {
    struct Case {
        const char* lines;
        bool dtr, rts;
    } cases[] = {{"both", true, true}, {"dtr", true, false}, {"rts", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        station::ResetStationState();
        station::SetKeyingDevices({&serial, &rig, nullptr});
        SetPortName("COM2");
        ASSERT_TRUE(station::ParsePttLines(c.lines, Ptt().lines));
        station::OpenPttPort();
        ASSERT_TRUE(station::Station().PttPortOpen);
        EXPECT_FALSE(serial.dtr || serial.rts) << "the open clears both";
        station::PttOn();
        EXPECT_EQ(serial.dtr, c.dtr);
        EXPECT_EQ(serial.rts, c.rts);
        station::PttOff();
        EXPECT_FALSE(serial.dtr || serial.rts);
        station::PttOn();
        station::ReleaseKeyingFromSignal();
        EXPECT_FALSE(serial.dtr || serial.rts);
        station::ClosePttPort();
    }
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(KeyerTest, WhichSettingsAskForADevice) {
    struct Case {
        const char* method;
        const char* port;
        bool configured;
    } cases[] = {{"serial", "COM1", true}, {"serial", "NONE", false}, {"rigctld", "NONE", true},
                 {"cm108", "NONE", true},  {"none", "COM1", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(station::ParsePttMethod(c.method, Ptt().method));
        SetPortName(c.port);
        EXPECT_EQ(station::PttConfigured(), c.configured) << c.method << " " << c.port;
    }
    station::PttMethod m = station::PttMethod::Rigctld;
    for (const char* bad : {"", "Serial", "cat", "gpio"}) EXPECT_FALSE(station::ParsePttMethod(bad, m)) << bad;
    EXPECT_EQ(m, station::PttMethod::Rigctld);
    platform::PttLines l = platform::PttLines::Rts;
    for (const char* bad : {"", "DTR", "cts", "both "}) EXPECT_FALSE(station::ParsePttLines(bad, l)) << bad;
    EXPECT_EQ(l, platform::PttLines::Rts);
    // The names written back are the names read.
    for (auto method : {station::PttMethod::Serial, station::PttMethod::Rigctld, station::PttMethod::Cm108,
                        station::PttMethod::None}) {
        EXPECT_TRUE(station::ParsePttMethod(station::PttMethodName(method), m));
        EXPECT_EQ(m, method);
    }
}

TEST_F(KeyerTest, NoneKeysNothingAndSaysNothing) {
    Ptt().method = station::PttMethod::None;
    station::ApplyPttPortSetting();
    station::OpenPttPort();  // even when asked directly
    station::PttOn();
    station::PttOff();
    station::CheckPttFailure();
    station::ReleaseKeyingFromSignal();
    station::ClosePttPort();
    EXPECT_TRUE(serial.events.empty());
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(boxes().empty());
}

TEST_F(KeyerTest, RigctldFailureIsReleasedThenWarnedOncePerTransmission) {
    Ptt().method = station::PttMethod::Rigctld;
    Ptt().rigctld = "127.0.0.1:4532";
    Ptt().rigctldTimeoutMs = 3500;
    station::ApplyPttPortSetting();
    ASSERT_TRUE(station::Station().PttPortOpen);
    EXPECT_EQ(rig.timeoutMs, 3500);
    // Each warning is noted in the rig's log, to show what came before it. None
    // of them is a box that waits: Tx OFF stays usable behind them.
    platform::SetNoticeHandler([this](const std::string& caption, const std::string& text) {
        rig.events.push_back("notice " + caption + " / " + text);
    });

    station::PttOn();
    station::CheckPttFailure();  // nothing failed
    rig.failure = "127.0.0.1:4532: no answer within 3500 ms";
    station::CheckPttFailure();
    rig.failure = "127.0.0.1:4532: connection closed by rigctld";
    station::CheckPttFailure();  // the same transmission: no second warning
    station::PttOff();           // released before, but not confirmed since: sent again
    station::PttOn();            // a new transmission: a new failure is told again
    rig.failure = "127.0.0.1:4532: answered \"RPRT -1\"";
    station::CheckPttFailure();
    station::PttOff();
    // Receiving, and the release goes unanswered: told at once, not at the
    // next transmission; the next Tx OFF or the exit sends it again.
    rig.failure = "127.0.0.1:4532: no answer within 3500 ms";
    station::CheckPttFailure();
    station::PttOn();
    station::ReleaseKeyingFromSignal();
    station::PttOff();
    rig.possiblyKeyed = false;  // that release was answered: nothing more to say or send
    rig.failure = "127.0.0.1:4532: connection closed by rigctld";
    station::CheckPttFailure();
    station::ClosePttPort();
    station::ReleaseKeyingFromSignal();  // closed: nothing

    const std::string lost = "notice Orvell Tamblin Program / PTT port lost: rigctld at ";
    const std::string unconfirmed = "notice Orvell Tamblin Program / PTT release not confirmed: rigctld at ";
    EXPECT_EQ(rig.events,
              (Events{"open 127.0.0.1:4532", "T 1", "T 0", lost + "127.0.0.1:4532: no answer within 3500 ms", "T 0",
                      "T 1", "T 0", lost + "127.0.0.1:4532: answered \"RPRT -1\"",
                      unconfirmed + "127.0.0.1:4532: no answer within 3500 ms", "T 1", "signal T 0", "T 0",
                      "close"}));
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(serial.events.empty());
}

// Closing (Setup OK, Options OK, the exit) while the rig may still be keyed:
// the release goes out again, and the close says it was not confirmed.
TEST_F(KeyerTest, ClosingARigThatMayStillBeKeyedRetriesAndSaysSo) {
    Ptt().method = station::PttMethod::Rigctld;
    Ptt().rigctld = "127.0.0.1:4532";
    station::ApplyPttPortSetting();
    station::PttOn();
    station::PttOff();
    rig.failure = "127.0.0.1:4532: no answer within 2000 ms";
    station::CheckPttFailure();
    station::ClosePttPort();
    EXPECT_EQ(rig.events, (Events{"open 127.0.0.1:4532", "T 1", "T 0", "T 0", "close"}));
    const std::string text = "PTT release not confirmed: rigctld at 127.0.0.1:4532";
    EXPECT_EQ(warnings.notices,
              (Boxes{{"Orvell Tamblin Program", text + ": no answer within 2000 ms"}, {"Orvell Tamblin Program", text}}));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(KeyerTest, RigctldRefusedAtOpenWarnsLikeASerialPortNamingTheAddress) {
    auto client = platform::MakeRigctldClient();
    station::SetKeyingDevices({&serial, client.get(), nullptr});
    Ptt().method = station::PttMethod::Rigctld;
    Ptt().rigctld = testing_support::FakeRigctld::RefusingAddress();
    station::ApplyPttPortSetting();
    EXPECT_FALSE(station::Station().PttPortOpen);
    EXPECT_EQ(boxes(), (Boxes{{"Orvell Quorrel Program",
                               "Cannot open COM Port\nrigctld at " + Ptt().rigctld + ": Connection refused"}}));
    station::PttOn();  // unkeyed, quietly
    station::PttOff();
    station::CheckPttFailure();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(client->TakeFailure(), "");
}

}  // namespace

namespace {

// [ptt] of tamblin.conf, read from a file as the program reads it.
class PttSection : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ptt_section_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    station::PttSettings Read(const std::string& text) {
        std::ofstream(dir_ / "tamblin.conf") << text;
        return station::ReadPttSection(station::Conf::LoadFrom((dir_ / "tamblin.conf").string()));
    }
    std::filesystem::path dir_;
};

TEST_F(PttSection, ReadsEveryKeyKeepsDefaultsForInvalidOnesAndWritesWhatItReads) {
    const station::PttSettings d = Read("");
    EXPECT_EQ(d.method, station::PttMethod::Serial);
    EXPECT_EQ(d.lines, platform::PttLines::Both);
    EXPECT_EQ(d.rigctld, "127.0.0.1:4532");
    EXPECT_EQ(d.cm108Device, "auto");
    EXPECT_EQ(d.cm108Gpio, 3);
    EXPECT_EQ(d.rigctldTimeoutMs, 2000);
    EXPECT_EQ(d.maxMinutes, 0) << "no transmit time-out unless asked for";

    const station::PttSettings s =
        Read("[ptt]\nmethod=cm108\nlines=rts\nrigctld=127.0.0.2:4533\ncm108_device=/dev/hidraw4\ncm108_gpio=1\n"
             "rigctld_timeout_ms=10000\nmax_minutes=1440\n");
    EXPECT_EQ(s.rigctldTimeoutMs, 10000);
    EXPECT_EQ(s.maxMinutes, 1440);
    // The ends of each range hold; one past them is the default.
    EXPECT_EQ(Read("[ptt]\nrigctld_timeout_ms=200\nmax_minutes=1\n").rigctldTimeoutMs, 200);
    EXPECT_EQ(Read("[ptt]\nrigctld_timeout_ms=199\nmax_minutes=1441\n").rigctldTimeoutMs, 2000);
    EXPECT_EQ(Read("[ptt]\nrigctld_timeout_ms=10001\nmax_minutes=1441\n").maxMinutes, 0);
    EXPECT_EQ(Read("[ptt]\nmax_minutes=-1\n").maxMinutes, 0);
    EXPECT_EQ(s.method, station::PttMethod::Cm108);
    EXPECT_EQ(s.lines, platform::PttLines::Rts);
    EXPECT_EQ(s.rigctld, "127.0.0.2:4533");
    EXPECT_EQ(s.cm108Device, "/dev/hidraw4");
    EXPECT_EQ(s.cm108Gpio, 1);

    const station::PttSettings bad = Read("[ptt]\nmethod=CAT\nlines=DTR\nrigctld=\ncm108_device=\ncm108_gpio=9\n");
    EXPECT_EQ(bad.method, station::PttMethod::None);  // nothing keyed in place of what was meant
    EXPECT_NE(bad.problem.find("method=CAT is not valid"), std::string::npos) << bad.problem;
    EXPECT_NE(bad.problem.find("cm108_gpio=9 is not valid"), std::string::npos) << bad.problem;
    EXPECT_EQ(bad.lines, d.lines);
    EXPECT_EQ(bad.rigctld, d.rigctld);
    EXPECT_EQ(bad.cm108Device, d.cm108Device);
    EXPECT_EQ(bad.cm108Gpio, d.cm108Gpio);
    EXPECT_EQ(Read("[ptt]\ncm108_gpio=0\n").cm108Gpio, 3);

    EXPECT_TRUE(d.problem.empty());
    EXPECT_TRUE(s.problem.empty());

    station::Conf out((dir_ / "written.conf").string());
    station::WritePttSection(out, s);
    ASSERT_TRUE(out.Save());
    const station::PttSettings back = station::ReadPttSection(station::Conf::LoadFrom((dir_ / "written.conf").string()));
    EXPECT_EQ(back.method, s.method);
    EXPECT_EQ(back.lines, s.lines);
    EXPECT_EQ(back.rigctld, s.rigctld);
    EXPECT_EQ(back.cm108Device, s.cm108Device);
    EXPECT_EQ(back.cm108Gpio, s.cm108Gpio);
    EXPECT_EQ(back.rigctldTimeoutMs, s.rigctldTimeoutMs);
    EXPECT_EQ(back.maxMinutes, s.maxMinutes);
}


struct DamagedPtt {
    const char* name;
    const char* text;
    station::PttMethod method;  // what keys
    const char* problem;        // part of the warning; "" when none
};

// A [ptt] that cannot be trusted keys nothing; damage elsewhere leaves it alone.
const DamagedPtt kDamagedPtt[] = {
    {"misspelt method", "[ptt]\nmethod=rigctl\n", station::PttMethod::None, "method=rigctl is not valid"},
    {"broken line elsewhere", "[grab\nevery_minutes=5\n[ptt]\nmethod=rigctld\n[receive]\nspeed 2\n",
     station::PttMethod::Rigctld, ""},
    {"broken line elsewhere before [ptt]'s keys", "[ptt]\nmethod=cm108\n[grab\nmethod=serial\n",
     station::PttMethod::Cm108, ""},
    {"broken [ptt] heading", "[receive]\nspeed=1\n[ptt\nmethod=rigctld\n", station::PttMethod::None,
     "line 3 cannot be read"},
    {"broken line inside [ptt]", "[ptt]\nmethod=serial\nlines dtr\n", station::PttMethod::None,
     "line 3 cannot be read"},
    {"two different methods", "[ptt]\nmethod=rigctld\n[audio]\nrate=0\n[ptt]\nmethod=serial\n",
     station::PttMethod::None, "method is given twice with different values"},
    {"the same method twice", "[ptt]\nmethod=rigctld\n[ptt]\nmethod=rigctld\n", station::PttMethod::Rigctld, ""},
    // The transmit time-out is a safeguard: a damaged one is not taken as "off".
    {"max_minutes not a number", "[ptt]\nmethod=rigctld\nmax_minutes=ten\n", station::PttMethod::None,
     "max_minutes=ten is not valid"},
    {"max_minutes past its range", "[ptt]\nmethod=cm108\nmax_minutes=1441\n", station::PttMethod::None,
     "max_minutes=1441 is not valid"},
    {"max_minutes negative", "[ptt]\nmethod=serial\nmax_minutes=-1\n", station::PttMethod::None,
     "max_minutes=-1 is not valid"},
};

TEST_F(PttSection, ADamagedSectionKeysNothingAndNamesWhyDamageElsewhereDoesNot) {
    for (const DamagedPtt& c : kDamagedPtt) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const station::PttSettings s = Read(c.text);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.method, c.method);
        if (*c.problem)
            EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
        else
            EXPECT_EQ(s.problem, "");
    }
}

}  // namespace
