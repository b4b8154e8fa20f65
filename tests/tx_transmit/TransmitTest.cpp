// Switching between receive and transmit, and the tune tone, with in-memory
// sound devices and a fake keying port sharing one event log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "station/Ptt.h"
#include "station/StationState.h"
#include "platform/BoundedDevices.h"
#include "platform/MemoryCapture.h"
#include "platform/MemoryPlayback.h"
#include "platform/TextBox.h"
#include "rx/Capture.h"
#include "rx/RxState.h"
#include "support/Fakes.h"
#include "tx/HellSynth.h"
#include "tx/Playback.h"
#include "tx/TextQueue.h"
#include "tx/TransmitControl.h"
#include "tx/TxState.h"

namespace {

constexpr float kStep1000Hz = 0.5699034333229065f;
constexpr int kBlock = 4096;

class RecordingControls : public tx::TransmitControls {
public:
    explicit RecordingControls(std::vector<std::string>& log) : log_(log) {}
    void FocusSendBox() override { log_.push_back("focus"); }
    // Logged as the window's timers these stand for: 2 transmits, 1 and 3 receive.
    void SetTransmitPumpRunning(bool on) override { log_.push_back(on ? "timer2 on" : "timer2 off"); }
    void SetReceiveRunning(bool on) override {
        log_.push_back(on ? "timer1 on" : "timer1 off");
        log_.push_back(on ? "timer3 on" : "timer3 off");
    }
    void SetTransmitButtonsEnabled(bool on) override { log_.push_back(on ? "buttons on" : "buttons off"); }
    void SetCwIdEnabled(bool on) override { log_.push_back(on ? "cw on" : "cw off"); }
    void SetSetUpEnabled(bool on) override { log_.push_back(on ? "setup on" : "setup off"); }
    void SetSpeedGroupVisible(bool on) override { log_.push_back(on ? "speed shown" : "speed hidden"); }
    void ClearSendBox() override { log_.push_back("clear memo4"); }

private:
    std::vector<std::string>& log_;
};

class TransmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        tx::ResetTxState();
        rx::ResetRxState();
        station::ResetStationState();
        rx::Rx().SampleRate = 11025;
        rx::Rx().FftSize = 4096;
        rx::Rx().PhaseIncrement = kStep1000Hz;
        tx::FillEdgeRamp();
        tx::SetPlaybackDevice(&playback);
        rx::SetCaptureDevice(&capture);
        station::SetPttDevice(&port);
        std::snprintf(station::Station().settings.PortName, 5, "%s", "COM1");
        station::OpenPttPort();
        rx::StartCapture(11025);  // receiving
        playback.log = capture.log = port.log = &log;
    }
    void TearDown() override {
        tx::Tx().TxActive = 0;
        tx::StopPlayback();
        rx::StopCapture();
    }

    // The device plays `buffers` buffers; each one played is refilled by the pump.
    void Play(int buffers) {
        for (int i = 0; i < buffers; ++i) {
            ASSERT_TRUE(playback.PlayOne());
            if (tx::PlaybackPumpHasWork())
                tx::FillPlaybackBuffer([this] { tx::TextQueueStep(memo4, memo5, memo6); });
        }
    }
    std::vector<int16_t> Played(size_t from, size_t n) const {
        return {playback.played.begin() + from, playback.played.begin() + from + n};
    }
    static std::vector<int16_t> Tune(double c0, size_t n) {
        std::vector<int16_t> v;
        for (size_t j = 0; j < n; ++j) v.push_back(static_cast<int16_t>(std::sin((c0 + j) * kStep1000Hz) * 30000.0));
        return v;
    }
    static std::vector<int16_t> Glyph(char c) {
        const uint32_t from = tx::Tx().TxWrite;
        tx::SendHellChar(static_cast<uint8_t>(c));
        std::vector<int16_t> v;
        for (uint32_t i = from; i != tx::Tx().TxWrite; ++i) v.push_back(tx::Tx().TxRing[i & tx::kTxRingMask]);
        tx::Tx().TxWrite = from;
        return v;
    }

    std::vector<std::string> log;
    RecordingControls controls{log};
    platform::MemoryPlayback playback;
    platform::MemoryCapture capture;
    testing_support::FakeSerialPort port;
    platform::MemoryClipboard clipboard;
    platform::MemoryTextBox memo4{clipboard}, memo5{clipboard}, memo6{clipboard};
};

TEST_F(TransmitTest, SwitchOverStepsInOrder) {
    for (bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keying port open" : "no keying port");
        if (!keyed) station::ClosePttPort();
        log.clear();
        tx::Tx().TxWrite = 5 * kBlock;  // appended while receiving: dropped at Tx ON
        tx::StartTransmit(controls);
        std::vector<std::string> on = {"focus",         "timer2 on",     "timer1 off",    "timer3 off",
                                       "buttons on",    "setup off",     "speed hidden",  "capture stop",
                                       "capture reset", "capture close", "playback open 11025"};
        if (keyed) on.push_back("ptt on");
        EXPECT_EQ(log, on);
        EXPECT_EQ(tx::Tx().TxActive, 1);
        EXPECT_EQ(tx::Backlog(), 0u);
        EXPECT_EQ(tx::Tx().TxWrite, 0u);
        EXPECT_EQ(playback.queued.size(), 2u);
        EXPECT_EQ(port.lines, keyed);

        Play(1);
        log.clear();
        tx::StopTransmit(controls);
        std::vector<std::string> off = {"focus",       "playback reset", "playback close", "timer2 off",
                                        "buttons off", "setup on",       "timer1 on",      "timer3 on",
                                        "clear memo4", "speed shown",    "capture open",   "capture start"};
        if (keyed) off.insert(off.begin(), "ptt off");  // released before anything else
        EXPECT_EQ(log, off);
        EXPECT_EQ(tx::Tx().TxActive, 0);
        EXPECT_FALSE(tx::PlaybackPumpHasWork()) << "completions of the reset must be ignored";
        EXPECT_EQ(rx::CollectCaptureQueue().count, 0) << "ids handed back at Tx ON are dropped";
        EXPECT_TRUE(capture.isOpen);
        EXPECT_FALSE(playback.isOpen);
        EXPECT_FALSE(port.lines);
    }
}

TEST_F(TransmitTest, TextWaitingAtTxOnFollowsThreeSilentBuffers) {
    memo4.SetSelText("E");
    const std::vector<int16_t> e = Glyph('E');
    tx::StartTransmit(controls);
    Play(3 + static_cast<int>(e.size()) / kBlock);
    ASSERT_GE(playback.played.size(), 12288 + e.size());
    EXPECT_EQ(Played(0, 12288), std::vector<int16_t>(12288, 0));
    EXPECT_EQ(Played(12288, e.size()), e);
    EXPECT_EQ(memo5.Text(), "E");
    tx::StopTransmit(controls);
}

TEST_F(TransmitTest, TuneSendsToneWhileCharactersWaitThenTheyFollow) {
    memo4.SetSelText("EE");
    const std::vector<int16_t> e = Glyph('E');
    tx::StartTransmit(controls);
    Play(1);  // the first refill, silent, takes the first "E"
    ASSERT_EQ(tx::Backlog(), e.size());

    log.clear();
    EXPECT_STREQ(tx::TuneClick("Tune Up", controls), "Tune Up Cancel");
    EXPECT_EQ(log, (std::vector<std::string>{"cw off", "focus"}));
    Play(4);
    EXPECT_EQ(tx::Backlog(), e.size()) << "the ring waits while tuning";
    EXPECT_EQ(memo5.Text(), "E") << "no further character is taken";
    // Two primed and one refilled buffer of silence, then tune tone from c = 0.
    EXPECT_EQ(Played(0, 3 * kBlock), std::vector<int16_t>(3 * kBlock, 0));
    EXPECT_EQ(Played(3 * kBlock, 2 * kBlock), Tune(0, 2 * kBlock));

    log.clear();
    EXPECT_STREQ(tx::TuneClick("Tune Up Cancel", controls), "Tune Up");
    EXPECT_EQ(log, (std::vector<std::string>{"cw on", "focus"}));
    EXPECT_STREQ(tx::TuneClick("Tx ON", controls), "Tx ON") << "another caption changes nothing";
    EXPECT_EQ(tx::Tx().TuneOn, 0);
    Play(4 + static_cast<int>(e.size()) / kBlock);
    // Two more tune buffers were queued when Tune ended; then the waiting "E".
    EXPECT_EQ(Played(5 * kBlock, 2 * kBlock), Tune(2 * kBlock, 2 * kBlock));
    EXPECT_EQ(Played(7 * kBlock, e.size()), e);
    EXPECT_EQ(memo5.Text(), "EE");
    tx::StopTransmit(controls);
}

TEST_F(TransmitTest, TuneResumesAfterTxOffAndOn) {
    tx::StartTransmit(controls);
    tx::TuneClick("Tune Up", controls);
    Play(4);  // two silent, then two tune buffers refilled
    tx::StopTransmit(controls);
    EXPECT_EQ(tx::Tx().TuneOn, 1);
    const double counter = tx::Tx().TuneCounter;
    EXPECT_EQ(counter, 4.0 * kBlock);

    const size_t before = playback.played.size();
    tx::StartTransmit(controls);
    Play(4);
    EXPECT_EQ(Played(before, 2 * kBlock), std::vector<int16_t>(2 * kBlock, 0));
    EXPECT_EQ(Played(before + 2 * kBlock, 2 * kBlock), Tune(counter, 2 * kBlock));
    tx::StopTransmit(controls);
}

// Every stop releases the keying before anything that can wait: a warning box
// (here: capture cannot be reopened) or a sound device being closed.
TEST_F(TransmitTest, EveryStopReleasesBeforeTheDevicesAndAnyBox) {
    auto previous = platform::SetWarningHandler(
        [this](const std::string&, const std::string& text) { log.push_back("box " + text); });
    struct Case {
        const char* name;
        void (*stop)(tx::TransmitControls&);
    } cases[] = {
        {"Tx OFF", [](tx::TransmitControls& c) { tx::StopTransmit(c); }},
        {"exit", [](tx::TransmitControls&) { tx::EndTransmitter(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!station::Station().PttPortOpen) station::OpenPttPort();  // closed by the exit case
        capture.failOpen = true;
        tx::StartTransmit(controls);
        ASSERT_TRUE(port.lines);
        log.clear();
        c.stop(controls);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "ptt off");
        EXPECT_FALSE(port.lines);
        for (const char* later : {"playback reset", "playback close"})
            EXPECT_NE(std::find(log.begin(), log.end(), later), log.end()) << later;
        if (std::string(c.name) == "Tx OFF") {
            EXPECT_EQ(log.back(), "box Cannot Open Audio Input Device");
        }
        capture.failOpen = false;
        rx::StartCapture(11025);
    }
    platform::SetWarningHandler(previous);
}

// A sound server that hangs in the close of the playback device: Tx OFF
// releases first and goes on after the time limit; the device cannot be opened
// again until its close has returned, and then works as before.
TEST_F(TransmitTest, APlaybackCloseThatHangsDoesNotHoldTxOff) {
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    auto* inner = new platform::MemoryPlayback;
    inner->log = &log;
    inner->onClose = [answered] { answered.wait(); };
    auto bounded = platform::MakeBoundedPlayback(std::unique_ptr<platform::PlaybackDevice>(inner),
                                                 std::chrono::milliseconds(100));
    tx::SetPlaybackDevice(bounded.get());
    tx::StartTransmit(controls);
    ASSERT_TRUE(port.lines);
    log.clear();
    auto started = std::async(std::launch::async, [this] { tx::StopTransmit(controls); });
    EXPECT_EQ(started.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Tx OFF held by the close";
    EXPECT_EQ(log.front(), "ptt off");
    EXPECT_FALSE(port.lines);
    EXPECT_NE(std::find(log.begin(), log.end(), "capture start"), log.end()) << "receive resumed";

    // Still hanging: the next Tx ON cannot open playback and says so.
    testing_support::WarningRecorder warnings;
    tx::StartTransmit(controls);
    EXPECT_EQ(warnings.boxes.size(), 1u);
    tx::StopTransmit(controls);
    answer.set_value();
    for (int i = 0; i < 500 && inner->isOpen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(inner->isOpen);
    warnings.boxes.clear();
    tx::StartTransmit(controls);
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_TRUE(inner->isOpen);
    tx::StopTransmit(controls);
    tx::SetPlaybackDevice(&playback);
}


// A capture device whose open hangs until answered, as a stopped sound
// server's connect does.
class HangingCapture : public platform::MemoryCapture {
public:
    explicit HangingCapture(std::shared_future<void> answered) : answered_(std::move(answered)) {}
    bool Open(int sampleRate, platform::BufferDoneFn onFilled) override {
        if (hang) answered_.wait();
        return MemoryCapture::Open(sampleRate, onFilled);
    }
    std::atomic<bool> hang{false};

private:
    std::shared_future<void> answered_;
};

// The capture reopened at Tx OFF hangs in its open: Tx OFF goes on after the
// time limit with the usual warning, the open that returns late is closed
// again at once, and the next open works.
TEST_F(TransmitTest, ACaptureOpenThatHangsDoesNotHoldTxOff) {
    std::promise<void> answer;
    auto* inner = new HangingCapture(answer.get_future().share());
    auto bounded = platform::MakeBoundedCapture(std::unique_ptr<platform::CaptureDevice>(inner),
                                                std::chrono::milliseconds(100));
    rx::StopCapture();
    rx::SetCaptureDevice(bounded.get());
    rx::StartCapture(11025);
    ASSERT_TRUE(inner->isOpen);
    tx::StartTransmit(controls);
    ASSERT_FALSE(inner->isOpen);
    inner->hang = true;
    testing_support::WarningRecorder warnings;
    auto off = std::async(std::launch::async, [this] { tx::StopTransmit(controls); });
    ASSERT_EQ(off.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Tx OFF held by the open";
    EXPECT_FALSE(port.lines);
    ASSERT_EQ(warnings.boxes.size(), 1u);
    EXPECT_EQ(warnings.boxes[0].second, "Cannot Open Audio Input Device");
    // Still hanging: a retry fails at once instead of starting a second open.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(bounded->Open(11025, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    // The late open's device is closed, not left open behind the program's back.
    answer.set_value();
    for (int i = 0; i < 500 && (inner->calls.empty() || inner->calls.back() != "close"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(inner->isOpen);
    // Once that call has returned, the device opens as before.
    inner->hang = false;
    for (int i = 0; i < 100 && !inner->isOpen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rx::StartCapture(11025);
    }
    EXPECT_TRUE(inner->isOpen);
    rx::StopCapture();
    rx::SetCaptureDevice(&capture);
}

}  // namespace
