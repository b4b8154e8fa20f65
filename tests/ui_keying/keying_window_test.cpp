// Keying through rigctld from the window, against a fake rigctld on a loopback
// port: the commands in order on every way out, and a rig that answers badly
// or not at all gives one warning while the window goes on working.
#include <QTest>
#include <memory>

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
    TForm1& Start(const std::string& address) {
        devices.rig = rig.get();
        WriteFile("HOLVRANE.INI", "G4ABC NONE NONE");
        station::Station().ptt.method = station::PttMethod::Rigctld;
        station::Station().ptt.rigctld = address;
        TForm1& f = MakeForm(false);
        f.show();
        EXPECT_TRUE(ProcessUntil([&] { return f.StartedUp(); }, 2000));
        return f;
    }
    void TearDown() override {
        WindowFixture::TearDown();
        rig.reset();
    }

    std::unique_ptr<platform::RigPtt> rig = platform::MakeRigctldClient();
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
    struct Case {
        const char* name;
        FakeRigctld::Answer answer;
        bool drop;
        const char* why;
    } cases[] = {
        {"RPRT -1", FakeRigctld::Answer::Error, false, ": answered \"RPRT -1\""},
        {"never answers", FakeRigctld::Answer::Silent, false, ": no answer within one second"},
        {"closes while keyed", FakeRigctld::Answer::Ok, true, ": connection closed by rigctld"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRigctld server(c.answer);
        ASSERT_TRUE(server.Started());
        warnings.boxes.clear();
        form.reset();
        station::ResetStationState();
        TForm1& f = Start(server.Address());
        ASSERT_TRUE(station::Station().PttPortOpen);
        int ticks = 0;
        auto pump = f.Timer2->OnTimer;
        f.Timer2->OnTimer = [&] {
            ++ticks;
            pump();
        };

        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx ON
        EXPECT_EQ(f.Button1->Caption(), "Tx OFF");
        ASSERT_TRUE(server.WaitForCommands(1));
        if (c.drop) server.DropClients();
        ASSERT_TRUE(ProcessUntil([&] { return !warnings.boxes.empty(); }, 3000));
        // The pump's 10 ms timer kept firing all through the wait.
        EXPECT_GE(ticks, c.answer == FakeRigctld::Answer::Silent ? 20 : 1);
        const std::string text = "PTT port lost\nrigctld at " + server.Address() + c.why;
        EXPECT_EQ(warnings.boxes[0], std::make_pair(std::string("Orvell Quorrel Program"), text));
        // Released before the box was shown; the transmission goes on unkeyed.
        ASSERT_TRUE(server.WaitForCommands(2));
        EXPECT_EQ(server.Commands()[1], "T 0");
        EXPECT_EQ(f.Button1->Caption(), "Tx OFF");

        ProcessUntil([] { return false; }, 1500);  // the release's own outcome
        QTest::mouseClick(f.Button1, Qt::LeftButton);  // Tx OFF
        ProcessUntil([] { return false; }, 1500);
        EXPECT_EQ(warnings.boxes.size(), 1u) << "one warning per transmission";

        // The next Tx ON reaches a rig that answers again.
        server.SetAnswer(FakeRigctld::Answer::Ok);
        const size_t before = server.Commands().size();
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        ASSERT_TRUE(server.WaitForCommands(before + 2));
        const Lines all = server.Commands();
        EXPECT_EQ(Lines(all.end() - 2, all.end()), (Lines{"T 1", "T 0"}));
        ProcessUntil([] { return false; }, 300);
        EXPECT_EQ(warnings.boxes.size(), 1u);
        form.reset();
    }
}

}  // namespace
