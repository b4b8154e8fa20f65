// Reading the radio's dial: questions on the keying connection never hold a
// PTT command back and never count as keying failures; the dial reader shares
// the keying connection while it is open; against Hamlib's own rigctld it
// follows the dial and the mode and goes blank, with one line, when rigctld
// stops, until it answers again.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxDevices.h"
#include "support/DialRigctld.h"
#include "support/FakeRigctld.h"
#include "support/Process.h"
#include "support/RealRigctld.h"

namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// An answer given on the connection's thread, awaited here.
struct Answer {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Lines lines;
    platform::RigPtt::Answer Callback() {
        return [this](const Lines& l) {
            std::lock_guard<std::mutex> lock(m);
            lines = l;
            done = true;
            cv.notify_all();
        };
    }
    bool Wait(int ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
    bool Done() {
        std::lock_guard<std::mutex> lock(m);
        return done;
    }
};

std::string FailureWithin(platform::RigPtt& rig, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::string f = rig.TakeFailure();
        if (!f.empty() || Clock::now() > end) return f;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

template <typename F>
bool Within(int ms, F&& condition) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (condition()) return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int CountLines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// A "T 1" queued while a question awaits its answer goes out at once, before
// that answer; the answers that follow are each taken for their own command.
TEST(RigctldQuestions, APttCommandIsNotHeldBehindAQuestionsAnswer) {
    testing_support::DialRigctld server;
    ASSERT_TRUE(server.Started());
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;

    server.HoldQuestions(true);
    Answer dial;
    ASSERT_TRUE(rig->Ask("+f", dial.Callback()));
    ASSERT_GE(server.WaitFor("+f"), 0);
    const auto queued = Clock::now();
    rig->SetPtt(true);
    const int on = server.WaitFor("T 1", 1500);
    ASSERT_GE(on, 0) << "T 1 held behind the question";
    EXPECT_LT(server.Lines()[static_cast<size_t>(on)].at - queued, std::chrono::milliseconds(300));
    EXPECT_FALSE(dial.Done()) << "sent while the question's answer was still held";

    server.HoldQuestions(false);
    ASSERT_TRUE(dial.Wait(2000));
    EXPECT_EQ(dial.lines, (Lines{"get_freq:", "Frequency: 10140000", "RPRT 0"}));
    rig->SetPtt(false);
    rig->Close();
    EXPECT_EQ(server.Texts(), (Lines{"+f", "T 1", "T 0"}));
    EXPECT_EQ(rig->TakeFailure(), "");
    EXPECT_FALSE(rig->PossiblyKeyed()) << "the release's RPRT 0 was matched to the release";
}

// PTT commands go first: a question asked while keying is under way waits
// until the PTT commands queued before it are answered, and a newer question
// replaces one not yet sent.
TEST(RigctldQuestions, QueuedPttCommandsGoFirstAndAStaleQuestionIsReplaced) {
    testing_support::DialRigctld server;
    ASSERT_TRUE(server.Started());
    server.SetPttDelay(150);
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    rig->SetPtt(true);
    Answer stale, mode;
    ASSERT_TRUE(rig->Ask("+f", stale.Callback()));
    rig->SetPtt(false);
    ASSERT_TRUE(rig->Ask("+m", mode.Callback()));
    ASSERT_TRUE(stale.Wait(100)) << "a replaced question is answered with nothing at once";
    EXPECT_EQ(stale.lines, Lines{});
    ASSERT_TRUE(mode.Wait(3000));
    EXPECT_EQ(mode.lines, (Lines{"get_mode:", "Mode: USB", "Passband: 2400", "RPRT 0"}));
    rig->Close();
    EXPECT_EQ(server.Texts(), (Lines{"T 1", "T 0", "+m"}));
    EXPECT_EQ(rig->TakeFailure(), "");
}

// A rig that does not answer: the question ends empty at the time-out without
// a keying failure, and the next "T 1" still goes out and fails on its own.
TEST(RigctldQuestions, AnUnansweredQuestionIsNoKeyingFailureAndHoldsNothingBack) {
    testing_support::FakeRigctld server(testing_support::FakeRigctld::Answer::Silent);
    ASSERT_TRUE(server.Started());
    auto rig = platform::MakeRigctldClient();
    rig->SetTimeout(300);
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    Answer dial;
    ASSERT_TRUE(rig->Ask("+f", dial.Callback()));
    ASSERT_TRUE(dial.Wait(2000));
    EXPECT_EQ(dial.lines, Lines{});
    EXPECT_EQ(FailureWithin(*rig, 200), "");
    EXPECT_FALSE(rig->PossiblyKeyed());
    rig->SetPtt(true);
    ASSERT_TRUE(server.WaitForCommands(2, 1000));
    EXPECT_EQ(FailureWithin(*rig, 2000), server.Address() + ": no answer within 300 ms");
    rig->SetPtt(false);
    rig->Close();
    // (The keying guard then sends its own "T 0": the release was never answered.)
    const Lines got = server.Commands();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 3), (Lines{"+f", "T 1", "T 0"}));
    // A closed connection takes no questions.
    Answer late;
    EXPECT_FALSE(rig->Ask("+f", late.Callback()));
}

TEST(RigctldDial, AsksThroughTheKeyingConnectionWhileItIsOpenElseOnItsOwn) {
    testing_support::DialRigctld server;
    ASSERT_TRUE(server.Started());
    auto rig = platform::MakeRigctldClient();
    std::string error;
    ASSERT_TRUE(rig->Open(server.Address(), error)) << error;
    auto dial = platform::MakeRigctldDial(100);
    dial->Start(server.Address(), rig.get(), 500);
    dial->WaitForFirst(3000);
    platform::DialReading r = dial->Latest();
    EXPECT_EQ(r.hz, 10140000);
    EXPECT_EQ(r.mode, "USB");
    ASSERT_TRUE(Within(1000, [&] { return server.Lines().size() >= 6; })) << "asked again every 100 ms";
    EXPECT_EQ(server.Connections(), 1);

    rig->Close();  // the keying stops: the dial goes on alone
    ASSERT_TRUE(Within(2000, [&] { return server.Connections() == 2; }));
    const size_t before = server.Lines().size();
    ASSERT_TRUE(Within(1000, [&] { return server.Lines().size() >= before + 4; }));
    EXPECT_EQ(dial->Latest().hz, 10140000);
    dial->Stop();
    EXPECT_FALSE(dial->Latest().hz) << "blank once stopped";
}

void Rigctl(const std::string& address, const std::string& command) {
    const std::string line = "rigctl -m 2 -r " + address + " " + command + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Hamlib's dummy rig, keyed through the same connection the dial is read on.
TEST(RealRigctldDial, FollowsDialAndModeAndGoesBlankWithOneLineUntilRigctldAnswersAgain) {
    testing_support::RealRigctld rigctld;
    ASSERT_TRUE(rigctld.Started());
    const std::string address = rigctld.Address();
    Rigctl(address, "F 10140000");
    Rigctl(address, "M USB 2400");

    auto rig = platform::MakeRigctldClient();
    rig->SetTimeout(500);
    std::string error;
    ASSERT_TRUE(rig->Open(address, error)) << error;
    auto dial = platform::MakeRigctldDial(200);
    testing::internal::CaptureStderr();
    dial->Start(address, rig.get(), 500);
    dial->WaitForFirst(3000);
    EXPECT_EQ(dial->Latest().hz, 10140000);
    EXPECT_EQ(dial->Latest().mode, "USB");

    // Keying goes on beside the questions.
    for (int i = 0; i < 3; ++i) {
        rig->SetPtt(true);
        EXPECT_TRUE(rigctld.WaitForPtt("1", 2000));
        rig->SetPtt(false);
        EXPECT_TRUE(rigctld.WaitForPtt("0", 2000));
    }
    EXPECT_EQ(rig->TakeFailure(), "");

    Rigctl(address, "M LSB 2400");
    EXPECT_TRUE(Within(2000, [&] { return dial->Latest().mode == "LSB"; }));
    Rigctl(address, "F 7040000");
    EXPECT_TRUE(Within(2000, [&] { return dial->Latest().hz == 7040000; }));

    rigctld.Stop();
    EXPECT_TRUE(Within(3000, [&] { return !dial->Latest().hz; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several more attempts
    EXPECT_FALSE(dial->Latest().hz);

    // rigctld again on the same port: the dial is read again.
    const std::string port = address.substr(address.rfind(':') + 1);
    testing_support::Child again({"rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", port}, "/dev/null");
    ASSERT_TRUE(Within(5000, [&] { return std::system(("rigctl -m 2 -r " + address + " F 10140000 >/dev/null 2>&1").c_str()) == 0; }));
    Rigctl(address, "M USB 2400");
    EXPECT_TRUE(Within(3000, [&] { return dial->Latest().hz == 10140000 && dial->Latest().mode == "USB"; }));
    dial->Stop();
    rig->Close();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find("tamblin: rigctld at " + address + ": the dial frequency is not read"), std::string::npos)
        << err;
}

}  // namespace
