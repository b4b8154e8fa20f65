// The rigctld client against a fake rigctld on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "support/FakeRigctld.h"

namespace {

using testing_support::FakeRigctld;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// The failure the client reports within `ms`, "" when none.
std::string FailureWithin(platform::RigPtt& rig, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string f = rig.TakeFailure();
        if (!f.empty() || Clock::now() > end) return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

TEST(RigctldClient, SendsOnAndOffInOrderAndTheQueuedReleaseBeforeClosing) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->SetPtt(true);
    rig->SetPtt(false);
    rig->SetPtt(true);
    rig->SetPtt(false);  // still queued when Close comes: it goes out first
    rig->Close();
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0", "T 1", "T 0"}));
    EXPECT_EQ(rig->TakeFailure(), "");
    EXPECT_EQ(server.Connections(), 1);
}

// Close sends a queued release without waiting out the answer before it; that
// late answer (here an error) is passed over, and the release's own ends the wait.
TEST(RigctldClient, ALateAnswerIsNotTakenForTheReleasesOwn) {
    FakeRigctld server(FakeRigctld::Answer::Error);
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(200);
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->SetPtt(true);
    ASSERT_TRUE(server.WaitForCommands(1));
    server.SetAnswer(FakeRigctld::Answer::Ok);
    rig->SetPtt(false);
    rig->Close();
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    EXPECT_EQ(rig->TakeFailure(), "");
}

TEST(RigctldClient, RefusedOrMalformedAddressesFailAtOpen) {
    auto rig = platform::MakeRigctldClient();
    std::string error;
    const std::string refusing = FakeRigctld::RefusingAddress();
    EXPECT_FALSE(rig->Open(refusing, error));
    EXPECT_EQ(error, refusing + ": Connection refused");
    // Names are not looked up; ports must be 1..65535.
    for (const char* bad : {"rigctld.example:4532", "127.0.0.1", ":4532", "127.0.0.1:", "127.0.0.1:0",
                            "127.0.0.1:65536", "127.0.0.1:45x2", "[::1:4532", "127.0.0.1:1234567"}) {
        error.clear();
        EXPECT_FALSE(rig->Open(bad, error)) << bad;
        EXPECT_NE(error.find("not an address"), std::string::npos) << bad << ": " << error;
    }
    rig->SetPtt(true);  // not open: nothing happens, nothing to report
    EXPECT_EQ(rig->TakeFailure(), "");
}

TEST(RigctldClient, EachBadAnswerIsOneFailureAndNothingWaits) {
    for (const testing_support::BadRigctld& c : testing_support::kBadRigctlds) {
        SCOPED_TRACE(c.name);
        FakeRigctld server(c.answer);
        ASSERT_TRUE(server.Started());
        auto rig = platform::MakeRigctldClient();
        std::string error;
        ASSERT_TRUE(rig->Open(server.Address(), error)) << error;

        auto start = Clock::now();
        rig->SetPtt(true);
        EXPECT_LT(SecondsSince(start), 0.5) << "keying must not wait for the answer";
        ASSERT_TRUE(server.WaitForCommands(1));
        if (c.dropMidTransmission) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "RPRT 0" taken
            EXPECT_EQ(rig->TakeFailure(), "");
            server.DropClients();
        }
        EXPECT_EQ(FailureWithin(*rig, 3000), server.Address() + c.failure);

        // Tx OFF: the release goes out (on a new connection where the old one
        // is gone); the server's answer to it is not reported again here.
        server.SetAnswer(FakeRigctld::Answer::Ok);
        rig->SetPtt(false);
        ASSERT_TRUE(server.WaitForCommands(2));
        // The next Tx ON reaches the rig again.
        rig->SetPtt(true);
        rig->SetPtt(false);
        start = Clock::now();
        rig->Close();
        EXPECT_LT(SecondsSince(start), 1.5) << "closing waits at most about a second";
        EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0", "T 1", "T 0"}));
        EXPECT_EQ(rig->TakeFailure(), "");
        EXPECT_EQ(server.Connections(), c.answer == FakeRigctld::Answer::Error ? 1 : 2);
    }
}

TEST(RigctldClient, ClosingWhileAnAnswerIsAwaitedStillSendsTheRelease) {
    FakeRigctld server(FakeRigctld::Answer::Silent);
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->SetPtt(true);
    ASSERT_TRUE(server.WaitForCommands(1));
    rig->SetPtt(false);
    auto start = Clock::now();
    rig->Close();
    EXPECT_LT(SecondsSince(start), 1.5);
    ASSERT_TRUE(server.WaitForCommands(2, 1000));
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
}

TEST(RigctldClient, SignalReleaseIsOneSendOnTheOpenConnection) {
    FakeRigctld server;
    auto rig = platform::MakeRigctldClient();
    rig->ReleaseFromSignal();  // not open: nothing
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->SetPtt(true);
    ASSERT_TRUE(server.WaitForCommands(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the answer is read
    rig->ReleaseFromSignal();
    ASSERT_TRUE(server.WaitForCommands(2));
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    rig->Close();
}

}  // namespace
