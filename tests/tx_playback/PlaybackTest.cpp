// Playback from the transmit ring through two alternating device buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/MemoryPlayback.h"
#include "rx/RxState.h"
#include "support/Fakes.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace {

// Radians per sample of a 1000 Hz tone at 11025 samples per second: 2 * pi * 1000 / 11025.
constexpr float kStep1000Hz = 0.5699034333229065f;
constexpr int kBlock = 4096;

// Drives the playback by hand through an in-memory device: PlayOne finishes a buffer,
// FillPlaybackBuffer refills it. TxActive has to be set, or completions are ignored and the pump
// never has work.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        tx::ResetTxState();
        rx::ResetRxState();
        rx::Rx().PhaseIncrement = kStep1000Hz;
        tx::SetPlaybackDevice(&device);
        tx::Tx().TxActive = 1;
    }
    void TearDown() override {
        // Cleared before the stop because stopping resets the device, which reports its queued
        // buffers as done; those completions must not count.
        tx::Tx().TxActive = 0;
        tx::StopPlayback();
    }

    // The device plays its oldest buffer; the pump refills it if it has work.
    void Cycle() {
        ASSERT_TRUE(device.PlayOne());
        ASSERT_TRUE(tx::PlaybackPumpHasWork());
        tx::FillPlaybackBuffer([this] { OnStep(); });
    }
    void OnStep() {
        // The step runs after the refill has taken its block, so the value recorded is what
        // remains behind that block.
        steps.push_back(tx::Backlog());
        // The refilled buffer is already with the device when the step runs.
        EXPECT_EQ(device.queued.size(), 2u);
    }
    // Needs at least one block already played, otherwise the start iterator lies before the data.
    std::vector<int16_t> LastPlayed() const {
        return {device.played.end() - kBlock, device.played.end()};
    }
    // No value is zero, so a pattern cannot pass for silence, and the seeds used here give
    // separate ranges: 1001 to 1997, 2001 to 2997 and 3001 to 3997. The period of 997 does not
    // divide 4096, so shifted samples show up too.
    static std::vector<int16_t> Pattern(int seed, int n = kBlock) {
        std::vector<int16_t> v(n);
        for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(seed * 1000 + i % 997 + 1);
        return v;
    }

    platform::MemoryPlayback device;
    std::vector<uint32_t> steps;  // backlog seen by each text queue step
};

TEST_F(PlaybackTest, OpensPrimedWithTwoSilentBuffers) {
    // Both buffers are queued at once, so whatever is put in the ring is heard only after two
    // silent blocks. Until one has been played there is nothing to refill.
    tx::StartPlayback(11025);
    EXPECT_TRUE(device.isOpen);
    EXPECT_EQ(device.queued, (std::deque<int>{0, 1}));
    EXPECT_FALSE(tx::PlaybackPumpHasWork());
    device.PlayOne();
    device.PlayOne();
    EXPECT_EQ(device.played, std::vector<int16_t>(2 * kBlock, 0));
}

TEST_F(PlaybackTest, EmptyRingSendsSilenceAndStillRunsTheStep) {
    tx::StartPlayback(11025);
    // Equal but nonzero counters: the ring is empty, and a refill that wrongly advanced TxRead
    // over silence would be noticed below.
    tx::Tx().TxRead = tx::Tx().TxWrite = 123 * kBlock;
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(device.played, std::vector<int16_t>(3 * kBlock, 0));
    EXPECT_EQ(tx::Tx().TxRead, 123u * kBlock);
    EXPECT_EQ(steps.size(), 3u);
    // The refills went to buffers 0, 1 and 0, so buffer 1 is next.
    EXPECT_EQ(tx::Tx().PlaybackIndex, 1);
}

TEST_F(PlaybackTest, RingSamplesPlayInOrderAcrossCounterWrap) {
    tx::StartPlayback(11025);
    // The first pattern fills the last block before the wrap and the second begins at counter 0,
    // which leaves TxWrite at 4096 while the backlog, an unsigned difference, is still two blocks.
    tx::Tx().TxRead = tx::Tx().TxWrite = 0u - kBlock;  // one block short of 2^32
    const std::vector<int16_t> a = Pattern(1), b = Pattern(2);
    tx::TxAppend(a.data(), kBlock);
    tx::TxAppend(b.data(), kBlock);
    EXPECT_EQ(tx::Tx().TxWrite, static_cast<uint32_t>(kBlock));
    EXPECT_EQ(tx::Backlog(), 2u * kBlock);

    device.PlayOne();  // the first primed buffer
    tx::FillPlaybackBuffer([this] { OnStep(); });
    EXPECT_EQ(tx::Backlog(), static_cast<uint32_t>(kBlock));
    EXPECT_EQ(tx::Tx().TxRead, 0u);
    Cycle();
    EXPECT_EQ(tx::Backlog(), 0u);
    Cycle();
    // The first refill leaves one block waiting and the second none; the third finds the ring
    // empty and sends silence.
    EXPECT_EQ(steps, (std::vector<uint32_t>{kBlock, 0, 0}));
    device.PlayOne();
    device.PlayOne();
    const std::vector<int16_t>& p = device.played;
    // Five blocks played: the two primed ones, both patterns, then silence.
    ASSERT_EQ(p.size(), 5u * kBlock);
    EXPECT_EQ(std::vector<int16_t>(p.begin() + 2 * kBlock, p.begin() + 3 * kBlock), a);
    EXPECT_EQ(std::vector<int16_t>(p.begin() + 3 * kBlock, p.begin() + 4 * kBlock), b);
    EXPECT_EQ(LastPlayed(), std::vector<int16_t>(kBlock, 0));
}

TEST_F(PlaybackTest, TuneHoldsTheRingAndItPlaysAfterwards) {
    tx::StartPlayback(11025);
    const std::vector<int16_t> a = Pattern(3);
    tx::TxAppend(a.data(), kBlock);
    tx::Tx().TuneOn = 1;
    tx::Tx().TuneCounter = 0;
    // These two cycles play the primed silence while both buffers are refilled with tone. The ring
    // must not move, although a block is waiting in it.
    Cycle();
    Cycle();
    EXPECT_EQ(tx::Tx().TxRead, 0u);
    EXPECT_EQ(tx::Backlog(), static_cast<uint32_t>(kBlock));
    tx::Tx().TuneOn = 0;
    Cycle();
    Cycle();
    // Of the two refills after tuning, the first took the ring block and the second was silence.
    // One more buffer has to play before the pattern is heard.
    device.PlayOne();
    const std::vector<int16_t>& p = device.played;
    ASSERT_EQ(p.size(), 5u * kBlock);
    const std::vector<int16_t> tune(p.begin() + 2 * kBlock, p.begin() + 4 * kBlock);
    EXPECT_EQ(tune[0], 0);
    // j runs over both tone buffers without a restart, so a phase jump at their joint would fail
    // here.
    for (int j = 0; j < 2 * kBlock; ++j) {
        ASSERT_EQ(tune[j], static_cast<int16_t>(std::sin(j * static_cast<double>(kStep1000Hz)) * 30000.0)) << j;
    }
    EXPECT_EQ(LastPlayed(), a);
    EXPECT_EQ(tx::Backlog(), 0u);
}

TEST_F(PlaybackTest, TuneToneStaysCleanPastTwoToThe24Samples) {
    tx::StartPlayback(11025);
    // 2^24 is the point beyond which a float cannot hold every whole number: 16777216 + 1 rounds
    // back to 16777216. Starting 2048 samples earlier puts it in the middle of one buffer.
    const double start = 16777216.0 - 2048;
    tx::Tx().TuneOn = 1;
    tx::Tx().TuneCounter = start;
    device.PlayOne();
    tx::FillPlaybackBuffer([] {});
    device.PlayOne();
    device.PlayOne();
    const std::vector<int16_t> tone = LastPlayed();
    // Up to 2^24 as with a single-precision counter...
    float c = static_cast<float>(start);
    for (int j = 0; j < 2048; ++j) {
        ASSERT_EQ(tone[j], static_cast<int16_t>(std::sin(static_cast<double>(c) * kStep1000Hz) * 30000.0)) << j;
        c = c + 1.0f;
    }
    // ...and a continuing sine after it, where such a counter would stick.
    int distinct = 0;
    for (int j = 0; j < kBlock; ++j) {
        ASSERT_EQ(tone[j], static_cast<int16_t>(std::sin((start + j) * kStep1000Hz) * 30000.0)) << j;
        if (j > 2048 && tone[j] != tone[j - 1]) ++distinct;
    }
    // Only 2047 neighbouring pairs lie past the limit, so nearly all of them must differ. A
    // counter that stuck would repeat one value and give none.
    EXPECT_GT(distinct, 2000);
    EXPECT_EQ(tx::Tx().TuneCounter, start + kBlock);
}

TEST_F(PlaybackTest, DoneFlagClearedBeforeTheWrite) {
    // A device so quick that the buffer is reported played inside Write.
    struct InstantDevice : platform::MemoryPlayback {
        bool instant = false;
        // The base class queues the buffer first; playing it at once makes the completion arrive
        // before Write has returned.
        void Write(int id) override {
            MemoryPlayback::Write(id);
            if (instant) PlayOne();
        }
    } quick;
    tx::SetPlaybackDevice(&quick);
    tx::StartPlayback(11025);
    // Both primed buffers finish, so the device queue is empty and the instant play below can only
    // take the buffer just written.
    quick.PlayOne();
    quick.PlayOne();
    quick.instant = true;
    tx::FillPlaybackBuffer([] {});  // buffer 0, played at once
    quick.instant = false;
    ASSERT_TRUE(tx::PlaybackPumpHasWork());
    tx::FillPlaybackBuffer([] {});  // buffer 1
    // Had the refill cleared the done flag after Write, it would have wiped out the completion
    // that came during the call, and buffer 0 would never be refilled.
    EXPECT_TRUE(tx::PlaybackPumpHasWork()) << "the completion of buffer 0 was lost";
    tx::Tx().TxActive = 0;
    // Stopped here, while the local device still exists; TearDown then stops a playback that is
    // already closed.
    tx::StopPlayback();
}

TEST_F(PlaybackTest, CompletionsIgnoredWhileNotTransmitting) {
    tx::StartPlayback(11025);
    tx::Tx().TxActive = 0;
    device.PlayOne();
    EXPECT_FALSE(tx::PlaybackPumpHasWork());
    tx::PlaybackProc(7);  // an id the device never had
    tx::PlaybackProc(-1);
    EXPECT_FALSE(tx::PlaybackPumpHasWork());
    // Buffer 1 is still queued at this point. Its completion comes with TxActive at 0 and must
    // leave both flags clear.
    tx::StopPlayback();  // the reset reports buffer 1 as done
    EXPECT_EQ(tx::Tx().PlaybackDone[0], 0);
    EXPECT_EQ(tx::Tx().PlaybackDone[1], 0);
    EXPECT_FALSE(device.isOpen);
    EXPECT_EQ(tx::Tx().PlaybackBuffers[0], nullptr);
}

TEST_F(PlaybackTest, FailedOpenWarnsOnceAndLeavesNothingToStop) {
    for (bool noDevice : {false, true}) {
        SCOPED_TRACE(noDevice ? "no device" : "open fails");
        // Created anew in each pass, so the count of one warning applies to each kind of failure
        // separately.
        testing_support::WarningRecorder warnings;
        std::vector<std::string> log;
        device.log = &log;
        device.failOpen = true;
        tx::SetPlaybackDevice(noDevice ? nullptr : &device);
        tx::StartPlayback(11025);
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
        EXPECT_EQ(warnings.boxes[0].second, "Cannot Open Audio Output Device");
        EXPECT_EQ(tx::Tx().PlaybackBuffers[0], nullptr);
        EXPECT_TRUE(device.queued.empty());
        EXPECT_FALSE(tx::PlaybackPumpHasWork());
        // The text step must not run without a device, or characters would be taken from the queue
        // and never sent.
        tx::FillPlaybackBuffer([] { ADD_FAILURE() << "text taken while nothing plays"; });
        tx::StopPlayback();
        // The open attempt is the only device call expected: stopping after a failed open must not
        // close or reset anything.
        EXPECT_EQ(log, noDevice ? std::vector<std::string>{} : std::vector<std::string>{"playback open 11025"});
        EXPECT_FALSE(tx::TakePlaybackFailure());
        // The device outlives this pass but the log does not, so the pointer is dropped before the
        // vector goes away.
        device.log = nullptr;
    }
}

TEST_F(PlaybackTest, StreamFailureReportedOnce) {
    tx::StartPlayback(11025);
    EXPECT_FALSE(tx::TakePlaybackFailure());
    device.streamFailed = true;
    // Asking takes the failure: the next call returns false, so a caller that polls reports it
    // once.
    EXPECT_TRUE(tx::TakePlaybackFailure());
    EXPECT_FALSE(tx::TakePlaybackFailure());
}

}  // namespace

// The refill runs when the user-interface thread is woken: every played buffer
// wakes it while transmitting, and nothing does otherwise.
TEST_F(PlaybackTest, PlayedBuffersWakeTheUserInterfaceOnlyWhileTransmitting) {
    testing_support::CountingWaker waker;
    tx::StartPlayback(11025);
    EXPECT_EQ(waker.wakes, 0);
    device.PlayOne();
    EXPECT_EQ(waker.wakes, 1);
    tx::FillPlaybackBuffer([] {});
    device.PlayOne();
    EXPECT_EQ(waker.wakes, 2);
    // From here neither a buffer finishing on the device nor a direct completion call may wake the
    // thread, so the count stays at 2.
    tx::Tx().TxActive = 0;
    device.PlayOne();
    tx::PlaybackProc(0);
    EXPECT_EQ(waker.wakes, 2);
}

