// The capture layer over an in-memory device: buffer ids, the queue, the pump
// into the block ring, pause/reset/stop and the failed open.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/MemoryCapture.h"
#include "rx/Capture.h"
#include "rx/RxState.h"
#include "support/Fakes.h"

namespace {

constexpr int kN = rx::kBlockSamples;

// Block b of the test signal: every sample tells its block and position.
std::vector<int16_t> Block(int b, int n = kN) {
    std::vector<int16_t> v(n);
    for (int k = 0; k < n; ++k) v[k] = static_cast<int16_t>(b * 1000 + k % 997);
    return v;
}

std::vector<int> QueueIds() {
    const rx::CaptureQueue& q = rx::CollectCaptureQueue();
    return std::vector<int>(q.entries, q.entries + q.count);
}

std::vector<std::string> Calls(std::initializer_list<std::string> l) { return l; }

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        rx::SetCaptureDevice(&dev);
    }
    void TearDown() override {
        rx::StopCapture();
        rx::SetCaptureDevice(nullptr);
    }
    void Feed(const std::vector<int16_t>& v) { dev.Feed(v.data(), static_cast<int>(v.size())); }
    bool SlotHolds(uint32_t slot, const std::vector<int16_t>& v) {
        return std::equal(v.begin(), v.end(), rx::Rx().CaptureRing[slot]);
    }

    testing_support::WarningRecorder warnings;
    platform::MemoryCapture dev;
};

TEST_F(CaptureTest, StartOpensQueuesBuffersInOrderAndRecords) {
    rx::StartCapture(11025);
    const rx::RxState& r = rx::Rx();
    std::vector<std::string> expected{"open 11025"};
    for (int i = 0; i < 8; ++i) {
        expected.push_back("prepare " + std::to_string(i));
        expected.push_back("add " + std::to_string(i));
    }
    expected.push_back("start");
    EXPECT_EQ(dev.calls, expected);
    EXPECT_EQ(dev.Held(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(dev.recording);
    ASSERT_NE(r.captureBlock, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.CaptureBuffers[i], r.captureBlock + i * kN) << i;
    EXPECT_TRUE(warnings.boxes.empty());
    EXPECT_EQ(r.CaptureReady, 0);
}

TEST_F(CaptureTest, FailedOpenWarnsQueuesNothingAndLaterCallsAreQuiet) {
    struct Case {
        const char* name;
        bool withDevice;
    };
    for (const Case& c : {Case{"open fails", true}, Case{"no device", false}}) {
        SCOPED_TRACE(c.name);
        rx::ResetRxState();
        platform::MemoryCapture failing;
        failing.failOpen = true;
        rx::SetCaptureDevice(c.withDevice ? &failing : nullptr);
        warnings.boxes.clear();

        rx::StartCapture(11025);
        ASSERT_EQ(warnings.boxes.size(), 1u);
        EXPECT_EQ(warnings.boxes[0].first, "Orvell Tamblin Program");
        EXPECT_EQ(warnings.boxes[0].second, "Cannot Open Audio Input Device");
        EXPECT_FALSE(rx::Rx().captureOpen);
        EXPECT_EQ(rx::Rx().captureBlock, nullptr);

        // A speed change and a transmit start on the device that never opened.
        rx::PauseCapture();
        rx::EmptyCaptureQueue();
        rx::QueueCaptureBuffers();
        rx::ResumeCapture();
        rx::StopCapture();
        EXPECT_EQ(failing.calls, c.withDevice ? Calls({"open 11025"}) : Calls({}));
        EXPECT_EQ(rx::CollectCaptureQueue().count, 0);
        EXPECT_EQ(warnings.boxes.size(), 1u);
    }
}

TEST_F(CaptureTest, FilledBuffersReachTheRingInOrderAndGoBack) {
    rx::StartCapture(11025);
    rx::RxState& r = rx::Rx();
    // Two rounds and a bit: the ninth block lands in slot 0 again.
    for (int b = 0; b < 19; ++b) {
        SCOPED_TRACE(b);
        Feed(Block(b));
        int id = b % 8;
        EXPECT_EQ(QueueIds(), std::vector<int>{id + 1});
        EXPECT_EQ(r.CaptureReady, 1);
        ASSERT_TRUE(rx::CapturePumpStep());
        EXPECT_EQ(r.CaptureWrite, static_cast<uint32_t>(b + 1));
        EXPECT_TRUE(SlotHolds(b % 8, Block(b)));
        EXPECT_EQ(dev.Held().back(), id);  // handed back behind the others
        EXPECT_EQ(dev.Held().size(), 8u);
        EXPECT_EQ(QueueIds(), std::vector<int>{});
    }
}

TEST_F(CaptureTest, BufferSevenGoesToSlotOfCaptureWrite) {
    rx::StartCapture(11025);
    rx::RxState& r = rx::Rx();
    for (int b = 0; b < 8; ++b) Feed(Block(b));
    EXPECT_EQ(QueueIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    for (int b = 0; b < 7; ++b) ASSERT_TRUE(rx::CapturePumpStep());
    EXPECT_EQ(QueueIds(), std::vector<int>{8});
    r.CaptureWrite = 4294967293u;  // slot 5, one step before the counter wraps
    ASSERT_TRUE(rx::CapturePumpStep());
    EXPECT_TRUE(SlotHolds(5, Block(7)));
    EXPECT_EQ(r.CaptureWrite, 4294967294u);
    EXPECT_EQ(dev.calls[dev.calls.size() - 2], "prepare 7");
    EXPECT_EQ(dev.calls.back(), "add 7");
    EXPECT_EQ(dev.Held(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(CaptureTest, PartlyFilledBuffersAreCopiedWhole) {
    struct Case {
        const char* name;
        std::function<void(platform::MemoryCapture&)> halt;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"pause", [](platform::MemoryCapture&) { rx::PauseCapture(); }, {1}},
        {"reset", [](platform::MemoryCapture& d) { d.Reset(); }, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rx::StopCapture();
        rx::ResetRxState();
        rx::SetCaptureDevice(&dev);
        rx::StartCapture(11025);
        // A first round leaves old samples in every buffer.
        for (int b = 0; b < 8; ++b) {
            Feed(Block(b));
            ASSERT_TRUE(rx::CapturePumpStep());
        }
        Feed(Block(50, 1000));  // buffer 0 a quarter full
        c.halt(dev);
        EXPECT_EQ(QueueIds(), c.ids);
        std::vector<int16_t> expected = Block(0);
        std::copy_n(Block(50, 1000).begin(), 1000, expected.begin());
        ASSERT_TRUE(rx::CapturePumpStep());
        EXPECT_TRUE(SlotHolds(0, expected));  // CaptureWrite was 8
    }
}

TEST_F(CaptureTest, SpeedChangeSequenceLeavesEveryBufferHeldOnce) {
    rx::StartCapture(11025);
    Feed(Block(1, 300));
    rx::PauseCapture();  // reports buffer 0, keeps 1..7
    EXPECT_EQ(QueueIds(), std::vector<int>{1});
    rx::EmptyCaptureQueue();
    rx::QueueCaptureBuffers();
    rx::ResumeCapture();
    EXPECT_EQ(dev.Held(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_TRUE(dev.recording);
    EXPECT_EQ(QueueIds(), std::vector<int>{});
}

TEST_F(CaptureTest, StopWithAllBuffersHeldLeavesEightIdsAndClosesCleanly) {
    rx::StartCapture(11025);
    dev.calls.clear();
    rx::StopCapture();
    const rx::RxState& r = rx::Rx();
    EXPECT_EQ(QueueIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.CaptureReady, 1);
    EXPECT_EQ(dev.calls, Calls({"stop", "reset", "unprepare 0", "unprepare 1", "unprepare 2", "unprepare 3",
                                "unprepare 4", "unprepare 5", "unprepare 6", "unprepare 7", "close"}));
    EXPECT_FALSE(r.captureOpen);
    EXPECT_EQ(r.captureBlock, nullptr);
    EXPECT_EQ(r.CaptureBuffers[3], nullptr);
    // The ids stay in the queue, but the buffers are gone: the pump leaves them.
    EXPECT_FALSE(rx::CapturePumpStep());
    EXPECT_EQ(r.CaptureWrite, 0u);

    // Transmit end: the queue emptied, capture opened again.
    rx::EmptyCaptureQueue();
    rx::StartCapture(11025);
    EXPECT_EQ(dev.Held(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(QueueIds(), std::vector<int>{});
}

TEST_F(CaptureTest, PumpOnEmptyQueueChangesNothing) {
    rx::StartCapture(11025);
    rx::RxState& r = rx::Rx();
    r.CaptureRing[0][0] = 123;
    r.CaptureWrite = 5;
    size_t calls = dev.calls.size();
    EXPECT_FALSE(rx::CapturePumpStep());
    EXPECT_EQ(r.CaptureWrite, 5u);
    EXPECT_EQ(r.CaptureRing[0][0], 123);
    EXPECT_EQ(r.CaptureRing[5][0], 0);
    EXPECT_EQ(dev.calls.size(), calls);
    EXPECT_EQ(rx::CollectCaptureQueue().count, 0);
}

TEST_F(CaptureTest, FullQueueDropsAppendsAndDrainsToEmpty) {
    rx::StartCapture(11025);
    rx::RxState& r = rx::Rx();
    for (int i = 0; i < 40; ++i) rx::CaptureProc(i % 8);
    EXPECT_EQ(rx::CollectCaptureQueue().count, 33);
    for (int i = 0; i < 33; ++i) ASSERT_EQ(rx::CollectCaptureQueue().entries[i], i % 8 + 1) << i;
    // Every id that got in is pumped once, and no leftover past the count is.
    for (int i = 0; i < 33; ++i) ASSERT_TRUE(rx::CapturePumpStep()) << i;
    EXPECT_FALSE(rx::CapturePumpStep());
    EXPECT_EQ(r.CaptureWrite, 33u);
    EXPECT_EQ(rx::CollectCaptureQueue().count, 0);
    // The queue works on as before.
    rx::CaptureProc(4);
    EXPECT_EQ(QueueIds(), std::vector<int>{5});
}

// The completion routine runs on the audio thread while the pump works on the
// user-interface thread. Eight buffers bound the ids in flight.
TEST_F(CaptureTest, AppendsFromAnotherThreadRaceWithThePump) {
    rx::StartCapture(11025);
    rx::RxState& r = rx::Rx();
    for (int i = 0; i < 8; ++i) std::fill_n(r.CaptureBuffers[i], kN, static_cast<int16_t>(i));
    constexpr int kIds = 20000;
    std::atomic<int> inFlight{0};
    std::thread audio([&] {
        for (int k = 0; k < kIds; ++k) {
            while (inFlight.load() >= 8) std::this_thread::yield();
            inFlight.fetch_add(1);
            rx::CaptureProc(k % 8);
        }
    });
    int pumped = 0;
    bool inOrder = true;
    while (pumped < kIds) {
        if (!rx::CapturePumpStep()) {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && r.CaptureRing[(r.CaptureWrite - 1) % 8][kN - 1] == pumped % 8;
        ++pumped;
        inFlight.fetch_sub(1);
    }
    audio.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(r.CaptureWrite, static_cast<uint32_t>(kIds));
    EXPECT_EQ(rx::CollectCaptureQueue().count, 0);
    EXPECT_EQ(rx::CollectCaptureQueue().entries[0], 0);
}

}  // namespace

// The pump runs when the user-interface thread is woken, so every filled buffer
// must wake it, each one once; starting and queueing buffers wakes nobody.
TEST_F(CaptureTest, EveryFilledBufferWakesTheUserInterface) {
    testing_support::CountingWaker waker;
    rx::StartCapture(11025);
    EXPECT_EQ(waker.wakes, 0);
    Feed(Block(0, kN / 2));
    EXPECT_EQ(waker.wakes, 0) << "a buffer half full";
    Feed(Block(1, kN / 2 + 2 * kN));
    EXPECT_EQ(waker.wakes, 3);
    EXPECT_EQ(QueueIds(), (std::vector<int>{1, 2, 3}));
    // A stop reports the held buffers: they wake it as well.
    rx::StopCapture();
    EXPECT_EQ(waker.wakes, 8);
}

