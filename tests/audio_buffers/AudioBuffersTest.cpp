// The buffer bookkeeping behind the PortAudio devices, driven the way a host
// drives it: periods of any length, halts between them, an audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/AudioBuffers.h"

namespace {

using platform::pa::CaptureBuffers;
using platform::pa::PlaybackBuffers;

constexpr int kN = 4096;

std::vector<int> gDone;  // ids in the order the done routine heard them
void NoteDone(int id) { gDone.push_back(id); }

std::vector<int16_t> Ramp(int n, int start = 0) {
    std::vector<int16_t> v(n);
    for (int k = 0; k < n; ++k) v[k] = static_cast<int16_t>(start + k);
    return v;
}

class CaptureBuffersTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDone.clear();
        bufs.Clear();
        bufs.SetDoneRoutine(&NoteDone);
        for (int i = 0; i < 8; ++i) {
            bufs.Prepare(i, mem[i].data(), kN);
            bufs.Add(i);
        }
    }
    // Feeds `signal` in periods of `period` samples (the last one shorter).
    void FeedInPeriods(const std::vector<int16_t>& signal, size_t period) {
        for (size_t at = 0; at < signal.size(); at += period)
            bufs.Accumulate(signal.data() + at, std::min(period, signal.size() - at));
    }

    std::vector<int16_t> mem[8] = {std::vector<int16_t>(kN), std::vector<int16_t>(kN), std::vector<int16_t>(kN),
                                   std::vector<int16_t>(kN), std::vector<int16_t>(kN), std::vector<int16_t>(kN),
                                   std::vector<int16_t>(kN), std::vector<int16_t>(kN)};
    CaptureBuffers bufs;
};

TEST_F(CaptureBuffersTest, AnyPeriodLengthFillsBuffersInOrder) {
    const std::vector<int16_t> signal = Ramp(3 * kN + 100, 7);
    for (size_t period : {1ul, 37ul, 512ul, 4095ul, 4096ul, 4097ul, 10000ul, 20000ul}) {
        SCOPED_TRACE(period);
        SetUp();
        FeedInPeriods(signal, period);
        EXPECT_EQ(gDone, (std::vector<int>{0, 1, 2}));
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE(std::equal(mem[b].begin(), mem[b].end(), signal.begin() + b * kN)) << b;
        EXPECT_EQ(bufs.FillPosition(), 100);
        EXPECT_TRUE(std::equal(signal.end() - 100, signal.end(), mem[3].begin()));
    }
}

TEST_F(CaptureBuffersTest, PauseReportsThePartlyFilledBufferResetReportsAll) {
    bufs.ReportPartial();  // nothing recorded yet: buffer 0 stays held
    EXPECT_EQ(gDone, std::vector<int>{});
    bufs.Accumulate(Ramp(kN + 10).data(), kN + 10);
    bufs.ReportPartial();
    EXPECT_EQ(gDone, (std::vector<int>{0, 1}));
    EXPECT_EQ(bufs.FillPosition(), 0);
    // Buffer 1 handed back goes behind 2..7; a held buffer is not queued twice.
    for (int i = 0; i < 8; ++i) bufs.Add(i);
    bufs.ReportAll();
    EXPECT_EQ(gDone, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(bufs.Held(i));
}

TEST_F(CaptureBuffersTest, NoHeldBufferDropsSamplesAndNullInputIsSilence) {
    bufs.ReportAll();
    gDone.clear();
    std::vector<int16_t> lost = Ramp(kN, 1);
    bufs.Accumulate(lost.data(), kN);  // nobody holds a buffer: dropped
    EXPECT_EQ(gDone, std::vector<int>{});
    std::fill(mem[5].begin(), mem[5].end(), 99);
    bufs.Add(5);
    bufs.Accumulate(nullptr, kN);
    EXPECT_EQ(gDone, std::vector<int>{5});
    EXPECT_EQ(std::count(mem[5].begin(), mem[5].end(), 0), kN);
}

TEST_F(CaptureBuffersTest, PreparedBuffersKeepTheirMemoryUntilUnprepared) {
    std::vector<int16_t> other(kN);
    bufs.Prepare(0, other.data(), kN);  // already prepared: no effect
    bufs.Unprepare(1);                  // held: no effect
    bufs.Accumulate(Ramp(2 * kN).data(), 2 * kN);
    EXPECT_EQ(std::count(other.begin(), other.end(), 0), kN);
    EXPECT_EQ(mem[1][0], kN);
    bufs.Unprepare(0);
    bufs.Add(0);  // unprepared: not taken
    EXPECT_FALSE(bufs.Held(0));
    bufs.Add(1);
    EXPECT_TRUE(bufs.Held(1));
}

// An audio thread fills while this thread hands buffers back as they are
// reported: buffers come back in the order they were handed over, and each
// holds one unbroken stretch of the input.
std::atomic<int> gReported[64];
std::atomic<int> gReportCount{0};
void NoteDoneAtomically(int id) { gReported[gReportCount.fetch_add(1) % 64].store(id + 1); }

TEST(CaptureBuffersThreads, FillingRacesWithHandingBack) {
    CaptureBuffers bufs;
    std::vector<int16_t> mem(8 * 256);
    bufs.SetDoneRoutine(&NoteDoneAtomically);
    for (int i = 0; i < 8; ++i) {
        bufs.Prepare(i, mem.data() + i * 256, 256);
        bufs.Add(i);
    }
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int16_t next = 0;
        int16_t period[97];
        for (int p = 1; !stop.load(); p = p % 97 + 1) {
            for (int k = 0; k < p; ++k) period[k] = next++;
            bufs.Accumulate(period, static_cast<unsigned long>(p));
            std::this_thread::yield();
        }
    });
    std::vector<int> order;
    bool contiguous = true;
    while (order.size() < 3000) {
        int id = gReported[order.size() % 64].exchange(0) - 1;
        if (id < 0) {
            std::this_thread::yield();
            continue;
        }
        const int16_t* b = mem.data() + id * 256;
        for (int k = 1; k < 256; ++k) contiguous = contiguous && static_cast<int16_t>(b[k - 1] + 1) == b[k];
        order.push_back(id);
        bufs.Add(id);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(contiguous);
    bool handOverOrder = true;
    for (size_t k = 0; k < order.size(); ++k)
        handOverOrder = handOverOrder && order[k] == (k < 8 ? static_cast<int>(k) : order[k - 8]);
    EXPECT_TRUE(handOverOrder);
}

TEST(PlaybackBuffersTest, QueuedBuffersPlayBackToBackThenSilence) {
    const std::vector<int16_t> a = Ramp(kN, 1), b = Ramp(kN, 20000);
    for (size_t period : {1ul, 300ul, 4096ul, 5000ul, 9000ul}) {
        SCOPED_TRACE(period);
        gDone.clear();
        PlaybackBuffers bufs;
        bufs.SetDoneRoutine(&NoteDone);
        bufs.Prepare(0, a.data(), kN);
        bufs.Prepare(1, b.data(), kN);
        EXPECT_TRUE(bufs.Write(0));
        EXPECT_TRUE(bufs.Write(1));
        EXPECT_FALSE(bufs.Write(1));  // already queued
        std::vector<int16_t> out(3 * kN, -1);
        for (size_t at = 0; at < out.size(); at += period)
            bufs.Render(out.data() + at, std::min(period, out.size() - at));
        EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + kN));
        EXPECT_EQ(std::count(out.begin() + 2 * kN, out.end(), 0), kN);
        EXPECT_EQ(gDone, (std::vector<int>{0, 1}));
    }
}

TEST(PlaybackBuffersTest, ResetReturnsQueuedBuffersInOrderOnce) {
    gDone.clear();
    const std::vector<int16_t> a = Ramp(kN), b = Ramp(kN);
    PlaybackBuffers bufs;
    bufs.SetDoneRoutine(&NoteDone);
    EXPECT_FALSE(bufs.Write(0));  // not prepared
    bufs.Prepare(0, a.data(), kN);
    bufs.Prepare(1, b.data(), kN);
    bufs.Write(0);
    bufs.Write(1);
    std::vector<int16_t> out(1000);
    bufs.Render(out.data(), out.size());  // buffer 0 part played
    bufs.ReportAll();
    EXPECT_EQ(gDone, (std::vector<int>{0, 1}));
    bufs.ReportAll();
    EXPECT_EQ(gDone.size(), 2u);
    // Written again after the reset, buffer 1 plays from its start.
    bufs.Write(1);
    bufs.Render(out.data(), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.begin()));
}

}  // namespace
