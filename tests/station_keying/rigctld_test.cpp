// The rigctld client against a fake rigctld on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/KeyGuard.h"
#include "platform/linux/LinuxDevices.h"
#include "support/FakeRigctld.h"
#include "support/RealRigctld.h"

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

// Answers come in order, late ones included: each is taken for its own
// command. Here "RPRT -1" to "T 1" comes after "T 0" was sent, at the close.
TEST(RigctldClient, ALateAnswerIsTakenForItsOwnCommand) {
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
    EXPECT_EQ(rig->TakeFailure(), server.Address() + ": answered \"RPRT -1\"");
    EXPECT_FALSE(rig->PossiblyKeyed()) << "the release's own answer was RPRT 0";
}

// A slow back end answers after the time-out: the failure is told, the
// connection stays, and the late "RPRT 0" to "T 0" still ends "possibly keyed".
TEST(RigctldClient, AnAnswerThreeSecondsLateStillConfirmsTheRelease) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetAnswerDelay(3000);
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    EXPECT_FALSE(rig->PossiblyKeyed());
    rig->SetPtt(true);
    EXPECT_TRUE(rig->PossiblyKeyed()) << "from the moment the key is asked for";
    rig->SetPtt(false);
    EXPECT_EQ(FailureWithin(*rig, 3000), server.Address() + ": no answer within 2000 ms");
    EXPECT_TRUE(rig->PossiblyKeyed());
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (rig->PossiblyKeyed() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(rig->PossiblyKeyed()) << "the late RPRT 0 to T 0 confirms the release";
    EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0"}));
    EXPECT_EQ(server.Connections(), 1) << "one connection: late answers are not lost with it";
    rig->Close();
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
        rig->SetTimeout(1000);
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
        if (c.answer == FakeRigctld::Answer::Silent) {
            // Never answered, so never known released: the close sends the
            // release, and the keying guard sends it twice more on its own
            // connections, each waited for two seconds.
            rig->SetPtt(false);
            start = Clock::now();
            rig->Close();
            EXPECT_LT(SecondsSince(start), 1.5) << "closing waits at most about the time-out";
            EXPECT_TRUE(rig->PossiblyKeyed());
            ASSERT_TRUE(server.WaitForCommands(4, 6000));
            EXPECT_EQ(server.Commands(), (Lines{"T 1", "T 0", "T 0", "T 0"}));
            EXPECT_EQ(server.Connections(), 3);
            continue;
        }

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
        EXPECT_FALSE(rig->PossiblyKeyed());
    }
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

namespace {

// Against Hamlib's own rigctld: what the client sends keys and releases the
// rig, as rigctl reads it back, and each release is acknowledged.
TEST(RealRigctldClient, KeysAndReleasesTheRigAsRigctlReadsItBack) {
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started()) << "rigctld (libhamlib-utils) must be installed";
    ASSERT_EQ(rigctld.Ptt(), "0");
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(rigctld.Address(), error)) << error;
    for (int round = 0; round < 2; ++round) {
        rig->SetPtt(true);
        EXPECT_TRUE(rigctld.WaitForPtt("1", 3000));
        rig->SetPtt(false);
        EXPECT_TRUE(rigctld.WaitForPtt("0", 3000));
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (rig->PossiblyKeyed() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(rig->PossiblyKeyed());
    }
    rig->Close();
    EXPECT_EQ(rig->TakeFailure(), "");
    EXPECT_EQ(rigctld.Ptt(), "0");
}

}  // namespace

namespace {

// Without its guard a rigctld keyer would stay keyed after SIGKILL: it is not
// opened, and the warning says why.
TEST(RigctldClient, NoKeyingWithoutTheGuard) {
    FakeRigctld server;
    ASSERT_TRUE(server.Started());
    platform::SetKeyGuardProgram("/nonexistent/tamblin-pttguard");
    auto rig = platform::MakeRigctldClient();
    std::string error;
    EXPECT_FALSE(rig->Open(server.Address(), error));
    EXPECT_EQ(error, server.Address() + ": keying guard /nonexistent/tamblin-pttguard: No such file or directory");
    platform::SetKeyGuardProgram("");
    rig->SetPtt(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(server.Commands().empty());
    EXPECT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->Close();
}

}  // namespace
