// Keying through rigctld from the window, against a fake rigctld on a loopback
// port: the commands in order on every way out, and a rig that answers badly
// or not at all gives one warning while the window goes on working.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ui/KeyingPage.h"
#include "ui/OptionsDialog.h"
#include "station/Config.h"

#include "platform/linux/LinuxDevices.h"
#include "station/Ptt.h"
#include "station/StationState.h"
#include "support/FakeRigctld.h"
#include "support/WindowFixture.h"

using testing_support::FakeRigctld;
using testing_support::WindowFixture;
using Lines = std::vector<std::string>;

namespace {

class KeyingWindow : public WindowFixture {
protected:
    TForm1& Start(const std::string& address, int timeoutMs = 1000, const std::string& port = "NONE") {
        devices.rig = rig.get();
        WriteFile("HOLVRANE.INI", "G4ABC " + port + " " + port);
        WriteFile("tamblin.conf", "[ptt]\nmethod=rigctld\nrigctld=" + address +
                                      "\nrigctld_timeout_ms=" + std::to_string(timeoutMs) + "\n");
        TForm1& f = MakeForm(false);
        f.show();
        EXPECT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
        return f;
    }
    // The Keying page of an Options dialog on `f`, set to key through rigctld
    // at `address`; the dialog is `dialog`.
    app::KeyingPage* OpenKeyingPage(TForm1& f, const std::string& address, bool show = true) {
        dialog = std::make_unique<app::OptionsDialog>(&f);
        auto* page = new app::KeyingPage;
        dialog->AddPage(page);
        if (show) dialog->show();
        page->method->setCurrentIndex(1);
        page->rigctld->setText(QString::fromStdString(address));
        return page;
    }
    void TearDown() override {
        dialog.reset();  // before the window it belongs to
        WindowFixture::TearDown();
        rig.reset();
    }

    std::unique_ptr<platform::RigPtt> rig = platform::MakeRigctldClient();
    std::unique_ptr<app::OptionsDialog> dialog;
};

// A 10 ms timer of the window's thread and the longest gap between its ticks:
// the window waiting for the network shows as a gap of that wait.
class TickGaps {
public:
    TickGaps() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start(10);
    }
    qint64 LongestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

TEST_F(KeyingWindow, TxOnTxOffAndExitSendOnAndOffInOrder) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    TForm1& f = Start(server.Address());
    ASSERT_TRUE(station::Station().PttPortOpen);
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    ASSERT_TRUE(server.WaitForCommands(1));
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
    ASSERT_TRUE(server.WaitForCommands(2));
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON, then File/Exit while keyed
    ASSERT_EQ(f.Button1->Caption(), "Tx OFF");
    f.Exit1->trigger();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0", "T 1", "T 0"}));
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_FALSE(station::Station().PttPortOpen);
}

TEST_F(KeyingWindow, RefusedAtStartUpWarnsNamingTheAddressAndTransmitsUnkeyed) {
    const std::string address = FakeRigctld::RefusingAddress();
    TForm1& f = Start(address);
    EXPECT_EQ(warnings.boxes, (std::vector<std::pair<std::string, std::string>>{
                                  {"Orvell Quorrel Program",
                                   "Cannot open COM Port\nrigctld at " + address + ": Connection refused"}}));
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(warnings.boxes.size(), 1u);
}

TEST_F(KeyingWindow, ABadAnswerGivesOneWarningWhileTheTimersRun) {
    for (const testing_support::BadRigctld& c : testing_support::kBadRigctlds) {
        SCOPED_TRACE(c.name);
        FakeRigctld server(c.answer);
        ASSERT_TRUE(server.Started());
        warnings.boxes.clear();
        warnings.notices.clear();
        form.reset();
        station::ResetStationState();
        TForm1& f = Start(server.Address());
        ASSERT_TRUE(station::Station().PttPortOpen);
        // A 10 ms timer of the window's thread, counted while the answer is awaited.
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);

        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
        EXPECT_EQ(f.Button1->Caption(), "Tx OFF");
        ASSERT_TRUE(server.WaitForCommands(1));
        if (c.dropMidTransmission) server.DropClients();
        ASSERT_TRUE(ProcessUntil([&] { return !warnings.notices.empty(); }, 4000));
        // The window's timers kept firing all through the wait.
        if (c.answer == FakeRigctld::Answer::Silent) {
            EXPECT_GE(ticks, 20);
        }
        std::printf("  %s: a 10 ms timer fired %d times until the warning\n", c.name, ticks);
        const std::string text = "PTT port lost: rigctld at " + server.Address() + c.failure;
        EXPECT_EQ(warnings.notices[0], std::make_pair(std::string("Orvell Tamblin Program"), text));
        // Released before the notice; it waits for nobody, and the transmission
        // goes on unkeyed until Tx OFF.
        ASSERT_TRUE(server.WaitForCommands(2));
        EXPECT_EQ(server.Commands()[1], "T 0");
        EXPECT_EQ(f.Button1->Caption(), "Tx OFF");
        EXPECT_TRUE(warnings.boxes.empty());

        ProcessUntil([] { return false; }, 1500);  // the release's own outcome
        EXPECT_EQ(warnings.notices.size(), 1u) << "one warning per transmission";
        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
        ProcessUntil([] { return false; }, 1500);
        // A rig that never acknowledged a release is not called released.
        if (c.dropMidTransmission) {
            EXPECT_EQ(warnings.notices.size(), 1u);
        } else {
            // One for each release left unanswered (how many went out by now
            // depends on the load), and nothing else.
            ASSERT_TRUE(ProcessUntil([&] { return warnings.notices.size() >= 2; }, 4000));
            for (size_t i = 1; i < warnings.notices.size(); ++i)
                EXPECT_EQ(warnings.notices[i].second.rfind("PTT release not confirmed: rigctld at " + server.Address(), 0),
                          0u)
                    << warnings.notices[i].second;
        }

        // The next Tx ON reaches a rig that answers again.
        server.SetAnswer(FakeRigctld::Answer::Ok);
        const size_t before = server.Commands().size();
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        ASSERT_TRUE(server.WaitForCommands(before + 2));
        const Lines all = server.Commands();
        EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"T 1", "T 0"}));
        EXPECT_TRUE(warnings.boxes.empty());
        // Answers are matched in order, so after answers that never came the
        // new ones count for the old commands: only a rig that answers every
        // command can confirm again.
        if (c.answer != FakeRigctld::Answer::Silent) {
            const size_t told = warnings.notices.size();
            ProcessUntil([] { return false; }, 1200);
            EXPECT_EQ(warnings.notices.size(), told) << "acknowledged: nothing more to say";
        }
        form.reset();
    }
}

// A slow back end answering 3 s late, with the time-out at 2 s: Tx OFF says
// at once that the release was not confirmed, and the exit sends it again.
TEST_F(KeyingWindow, AReleaseAnsweredTooLateIsToldAtOnceAndSentAgainAtExit) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(3000);
    TForm1& f = Start(server.Address(), 2000);
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    ASSERT_TRUE(server.WaitForCommands(1));
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
    ASSERT_TRUE(ProcessUntil([&] { return !warnings.notices.empty(); }, 3000)) << "told as soon as its time is up";
    ProcessUntil([] { return false; }, 1500);
    for (const auto& notice : warnings.notices)
        EXPECT_EQ(notice.second,
                  "PTT release not confirmed: rigctld at " + server.Address() + ": no answer within 2000 ms");
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    server.SetAnswerDelay(0);
    f.Exit1->trigger();  // sent again, and this time acknowledged
    ASSERT_TRUE(server.WaitForCommands(3, 8000));
    EXPECT_EQ(server.Commands().back(), "T 0");
}

// SetUp's port is the serial method's: Setup OK during a transmission keyed
// through rigctld leaves that keying alone.
TEST_F(KeyingWindow, SetupOkLeavesARigctldKeyerKeyed) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    TForm1& f = Start(server.Address());
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    ASSERT_TRUE(server.WaitForCommands(1));
    f.SetUp1->setEnabled(true);  // the panel was open before Tx ON
    f.SetUp1->trigger();
    f.RadioGroup1->SetItemIndex(0);  // COM 1
    f.BitBtn1->click();
    ProcessUntil([] { return false; }, 300);
    EXPECT_EQ(server.Commands(), (Lines{"T 1"})) << "still keyed, on the same connection";
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_TRUE(serial.events.empty()) << "the serial port is not keyed instead";
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
    ASSERT_TRUE(server.WaitForCommands(2));
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
}

// Test PTT against rigctld that is not running: one result, no second box
// from reopening the station's own keying, which is the same stopped rigctld.
TEST_F(KeyingWindow, TestPttWithRigctldStoppedShowsOneResult) {
    auto server = std::make_unique<FakeRigctld>();
    const std::string address = server->Address();
    TForm1& f = Start(address);
    ASSERT_TRUE(station::Station().PttPortOpen);
    server.reset();  // rigctld stops
    auto* page = OpenKeyingPage(f, address);
    warnings.boxes.clear();
    page->testButton->click();
    EXPECT_FALSE(page->Testing());
    EXPECT_EQ(page->testResult->text().toStdString(),
              "PTT test failed: rigctld at " + address + ": Connection refused");
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_TRUE(warnings.notices.empty());
}

// Test PTT whose rigctld answers too late: the result says the release was
// not confirmed, never that PTT was keyed and released.
TEST_F(KeyingWindow, TestPttSaysReleaseNotConfirmedWhenTheAnswerIsLate) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(3000);
    TForm1& f = Start(server.Address(), 2000);
    auto* page = OpenKeyingPage(f, server.Address());
    TickGaps gaps;
    page->testButton->click();
    ASSERT_TRUE(ProcessUntil([&] { return !page->Testing(); }, 8000));
    EXPECT_LT(gaps.LongestMs(), 500) << "the window waited for the release's answer";
    EXPECT_EQ(page->testResult->text().toStdString().rfind("PTT test failed: release not confirmed: rigctld at " +
                                                               server.Address(),
                                                           0),
              0u)
        << page->testResult->text().toStdString();
    EXPECT_TRUE(warnings.boxes.empty());
}

// rigctld refuses "T 1" and accepts "T 0": nothing was keyed, and the result
// says so rather than that PTT was keyed and released.
TEST_F(KeyingWindow, TestPttReportsARefusedKeyUpThoughTheReleaseWasAccepted) {
    FakeRigctld server(FakeRigctld::Answer::Error);
    ASSERT_TRUE(server.Started());
    TForm1& f = Start(server.Address(), 2000);
    auto* page = OpenKeyingPage(f, server.Address());
    page->testButton->click();
    ASSERT_TRUE(server.WaitForCommands(1));  // "T 1", answered "RPRT -1"
    server.SetAnswer(FakeRigctld::Answer::Ok);
    ASSERT_TRUE(ProcessUntil([&] { return !page->Testing(); }, 8000));
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    EXPECT_EQ(page->testResult->text().toStdString(),
              "PTT test failed: rigctld at " + server.Address() + ": answered \"RPRT -1\"");
    EXPECT_TRUE(warnings.boxes.empty());
}

// OK while Test PTT still waits for the release's answer: the page goes, and
// the release that was not confirmed is told as a notice instead.
TEST_F(KeyingWindow, OkBeforeTestPttsAnswerLeavesAnUnconfirmedReleaseToANotice) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(3000);
    TForm1& f = Start(server.Address(), 2000);
    auto* page = OpenKeyingPage(f, server.Address());
    page->testButton->click();
    ASSERT_TRUE(server.WaitForCommands(1));
    // The test's "T 0", read by the fake once it has answered "T 1" 3000 ms late.
    ASSERT_TRUE(ProcessUntil([&] { return server.Commands().size() >= 2; }, 5000));
    EXPECT_TRUE(page->Testing()) << "the answer is not due yet";
    dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(warnings.notices.empty());
    ASSERT_TRUE(ProcessUntil([&] { return !warnings.notices.empty(); }, 5000));
    ProcessUntil([] { return false; }, 300);
    ASSERT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(warnings.notices[0].second.rfind("PTT release not confirmed: rigctld at " + server.Address(), 0), 0u)
        << warnings.notices[0].second;
    EXPECT_TRUE(warnings.boxes.empty());
}

// Options OK closes a keyer whose rigctld answers late: the window goes on at
// once, and the release that was not confirmed is told when its time is up.
TEST_F(KeyingWindow, OptionsOkDoesNotWaitForTheReleasesAnswer) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(3000);
    TForm1& f = Start(server.Address(), 2000);
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    ASSERT_TRUE(server.WaitForCommands(1));
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF: its answer is still to come
    OpenKeyingPage(f, server.Address(), false);

    TickGaps gaps;
    QElapsedTimer ok;
    ok.start();
    dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_LT(ok.elapsed(), 1000) << "Options OK waited for rigctld";
    EXPECT_TRUE(station::Station().PttPortOpen) << "the new keying is open beside the closing one";
    ASSERT_TRUE(ProcessUntil([&] { return !warnings.notices.empty(); }, 5000));
    EXPECT_LT(gaps.LongestMs(), 500) << "the window waited for the release's answer";
    ProcessUntil([] { return false; }, 500);
    ASSERT_EQ(warnings.notices.size(), 1u);
    EXPECT_EQ(warnings.notices[0].second.rfind("PTT release not confirmed: rigctld at " + server.Address(), 0), 0u)
        << warnings.notices[0].second;
    EXPECT_TRUE(warnings.boxes.empty());
}

// The Keying page of Options: "Test PTT" keys the page's settings for one
// second in place of the station's own keying, which is open again afterwards;
// OK puts the page's method in force and writes [ptt].
TEST_F(KeyingWindow, TestPttKeysThePagesSettingsForOneSecondAndOkPutsThemInForce) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    devices.rig = rig.get();
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    TForm1& f = MakeForm();
    ASSERT_TRUE(serial.isOpen);
    ASSERT_TRUE(station::Station().PttPortOpen);

    dialog = std::make_unique<app::OptionsDialog>(&f);
    auto* page = new app::KeyingPage;
    dialog->AddPage(page);
    dialog->show();
    EXPECT_EQ(page->method->currentIndex(), 0);  // serial, the default
    page->method->setCurrentIndex(1);            // rigctld
    EXPECT_FALSE(page->lines->isEnabled());
    page->rigctld->setText(QString::fromStdString(server.Address()));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    serial.events.clear();
    page->testButton->click();
    EXPECT_TRUE(page->Testing());
    EXPECT_FALSE(page->testButton->isEnabled());
    EXPECT_EQ(serial.events, (Lines{"off", "close"})) << "the station's own port is let go for the test";
    ASSERT_TRUE(server.WaitForCommands(1));
    ASSERT_TRUE(ProcessUntil([&] { return !page->Testing(); }, 3000));
    EXPECT_GE(ticks, 50) << "the window's timers run through the test";
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    EXPECT_EQ(page->testResult->text(), "PTT keyed for one second and released.");
    EXPECT_EQ(serial.events, (Lines{"off", "close", "open COM1"}));
    EXPECT_TRUE(serial.isOpen);

    // An address where nothing listens: the error, and the own port again.
    const std::string refusing = FakeRigctld::RefusingAddress();
    page->rigctld->setText(QString::fromStdString(refusing));
    page->testButton->click();
    EXPECT_FALSE(page->Testing());
    EXPECT_EQ(page->testResult->text().toStdString(),
              "PTT test failed: rigctld at " + refusing + ": Connection refused");
    EXPECT_TRUE(serial.isOpen);

    // Closing the dialog while keyed ends the test: released.
    page->rigctld->setText(QString::fromStdString(server.Address()));
    page->testButton->click();
    ASSERT_TRUE(server.WaitForCommands(3));
    dialog->Buttons()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(page->Testing());
    ASSERT_TRUE(server.WaitForCommands(4));  // sent by the closing connection
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0", "T 1", "T 0"}));
    EXPECT_FALSE(std::filesystem::exists("tamblin.conf")) << "Cancel writes nothing";

    // OK: written, and the station now keys through rigctld.
    page = OpenKeyingPage(f, server.Address(), false);
    dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    const station::Conf conf = station::Conf::Load();
    EXPECT_EQ(conf.Text("ptt", "method"), "rigctld");
    EXPECT_EQ(conf.Text("ptt", "rigctld"), server.Address());
    EXPECT_EQ(conf.Text("ptt", "lines"), "both");
    EXPECT_EQ(conf.Int("ptt", "cm108_gpio", 1, 8), 3);
    EXPECT_FALSE(serial.isOpen);
    ASSERT_TRUE(station::Station().PttPortOpen);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    ASSERT_TRUE(server.WaitForCommands(5));
    EXPECT_EQ(server.Commands().back(), "T 1");
    EXPECT_TRUE(warnings.boxes.empty());
}

}  // namespace

namespace {

// HOLVRANE.INI names a serial port, but tamblin.conf says the radio is on
// rigctld: no damage in the file may send Tx ON to that serial port.
class KeyingConfDamage : public WindowFixture {};

TEST_F(KeyingConfDamage, TheSerialPortOfHolvraneIsNeverKeyed) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    struct Case {
        const char* name;
        std::string conf;
        bool rigKeyed;     // Tx ON reaches rigctld
        bool keyingBox;    // "Keying is off: ..." at start-up
    };
    const Case cases[] = {
        {"broken line elsewhere", "[grab\nevery_minutes=5\n[ptt]\nmethod=rigctld\nrigctld=" + server.Address() + "\n",
         true, false},
        {"misspelt method", "[ptt]\nmethod=rigctl\nrigctld=" + server.Address() + "\n", false, true},
    };
    std::unique_ptr<platform::RigPtt> rig = platform::MakeRigctldClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        station::ResetStationState();
        serial.events.clear();
        warnings.boxes.clear();
        const size_t before = server.Commands().size();
        devices.rig = rig.get();
        WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
        WriteFile("tamblin.conf", c.conf);
        ::testing::internal::CaptureStderr();
        TForm1& f = MakeForm(false);
        f.show();
        ASSERT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
        ::testing::internal::GetCapturedStderr();
        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
        if (c.rigKeyed) {
            EXPECT_TRUE(server.WaitForCommands(before + 1));
        }
        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
        if (c.rigKeyed) {
            EXPECT_TRUE(server.WaitForCommands(before + 2));
        }
        form.reset();
        EXPECT_EQ(serial.events, Lines{});  // never opened, never keyed
        EXPECT_EQ(server.Commands().size(), before + (c.rigKeyed ? 2u : 0u));
        ASSERT_EQ(warnings.boxes.size(), c.keyingBox ? 1u : 0u);
        if (c.keyingBox) {
            EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
            EXPECT_NE(warnings.boxes[0].second.find("Keying is off: "), std::string::npos);
            EXPECT_NE(warnings.boxes[0].second.find("method=rigctl is not valid"), std::string::npos);
        }
        // The file as the operator wrote it: a damaged one is not rewritten at exit.
        if (!c.rigKeyed) continue;
        EXPECT_EQ(ReadFile("tamblin.conf"), c.conf);
    }
}

}  // namespace

namespace {

// [ptt] max_minutes ends a transmission as Tx OFF does, released first, and
// says why; 0 (the default) never ends one. Minutes are seconds here.
TEST_F(WindowFixture, TheTransmitTimeOutEndsATransmission) {
    WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
    WriteFile("tamblin.conf", "[ptt]\nmax_minutes=1\n");
    TForm1& f = MakeForm();
    station::Station().secondsPerMinute = 1;
    ASSERT_EQ(station::Station().ptt.maxMinutes, 1);
    QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
    ASSERT_TRUE(serial.lines);
    ASSERT_TRUE(ProcessUntil([&] { return f.Button1->Caption() == "Tx ON"; }, 5000));
    EXPECT_FALSE(serial.lines);
    EXPECT_FALSE(f.Panel3->isVisible());
    EXPECT_EQ(warnings.notices, (std::vector<std::pair<std::string, std::string>>{
                                    {"Orvell Tamblin Program", "Transmission ended after 1 minutes ([ptt] max_minutes)"}}));
    EXPECT_TRUE(warnings.boxes.empty());

    // Off: a transmission runs on past that.
    station::Station().ptt.maxMinutes = 0;
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    ProcessUntil([] { return false; }, 2500);
    EXPECT_EQ(f.Button1->Caption(), "Tx OFF");
    EXPECT_TRUE(serial.lines);
    QTest::mouseClick(f.Button1, Qt::LeftButton);
}

// The Keying page shows and writes the time-out; "Off" is 0.
TEST_F(WindowFixture, TheKeyingPageSetsTheTransmitTimeOut) {
    WriteFile("tamblin.conf", "[ptt]\nmax_minutes=30\nrigctld_timeout_ms=5000\n");
    TForm1& f = MakeForm();
    auto dialog = std::make_unique<app::OptionsDialog>(&f);
    auto* page = new app::KeyingPage;
    dialog->AddPage(page);
    EXPECT_EQ(page->maxMinutes->value(), 30);
    page->maxMinutes->setValue(0);
    EXPECT_EQ(page->maxMinutes->text(), "Off");
    page->maxMinutes->setValue(90);
    dialog->Buttons()->button(QDialogButtonBox::Ok)->click();
    const station::Conf conf = station::Conf::Load();
    EXPECT_EQ(conf.Int("ptt", "max_minutes", 0, 1440), 90);
    EXPECT_EQ(conf.Int("ptt", "rigctld_timeout_ms", 200, 10000), 5000) << "kept as it was";
    EXPECT_EQ(station::Station().ptt.maxMinutes, 90);
}

}  // namespace

namespace {

// Tx ON shows a box when the sound card cannot play. Whatever runs while that
// box waits (Ctrl+Z's Tx OFF, SIGTERM's closing) ends the transmission, and
// the interrupted Tx ON must not key the transmitter when the box returns.
TEST_F(WindowFixture, WhatEndsATransmissionDuringTxOnsBoxIsNotUndoneByIt) {
    struct Case {
        const char* name;
        bool closeWindow;
    } cases[] = {{"Tx OFF (Ctrl+Z)", false}, {"the window closing (SIGTERM)", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        station::ResetStationState();
        WriteFile("HOLVRANE.INI", "G4ABC COM1 COM1");
        TForm1& f = MakeForm();
        ASSERT_TRUE(serial.isOpen);
        playback.failOpen = true;
        platform::SetWarningHandler([&](const std::string&, const std::string&) {
            if (c.closeWindow) {
                f.close();
            } else {
                f.Button1->click();
            }
        });
        serial.events.clear();
        f.Button1->click();  // Tx ON: the box opens before the keying
        EXPECT_FALSE(serial.lines) << "keyed after the box";
        EXPECT_EQ(std::count(serial.events.begin(), serial.events.end(), "on"), 0);
        if (c.closeWindow) {
            EXPECT_FALSE(serial.isOpen);
            station::PttOn();  // nothing keys again once the exit path has released
            EXPECT_FALSE(serial.lines);
        } else {
            EXPECT_EQ(f.Button1->Caption(), "Tx ON");
        }
        platform::SetWarningHandler(nullptr);
        playback.failOpen = false;
    }
}

}  // namespace
