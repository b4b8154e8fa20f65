// Applying a speed mode: profile, counters, transmit flags, cursor, controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MemoryCapture.h"
#include "rx/Capture.h"
#include "rx/RxState.h"
#include "rx/SpeedMode.h"
#include "rx_analysis/FakeSpeedControls.h"
#include "tx/TxState.h"

namespace {

using rx::Rx;
using tx::Tx;

class SpeedModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        tx::ResetTxState();
        Rx().FirstSetUp = true;  // as the start-up sequence leaves it
    }
    testing_support::FakeSpeedControls controls;
};

TEST_F(SpeedModeTest, FirstSetUpPutsTheCursorAt1000Hz) {
    controls.threshold = 7;
    rx::ApplySpeedMode(controls);
    auto& r = Rx();
    EXPECT_EQ(r.CursorFrequency, 1000.0f);
    EXPECT_EQ(r.CursorColumn, 223);
    EXPECT_EQ(r.PhaseIncrement, static_cast<float>(0.5699034333229065));
    EXPECT_FALSE(r.FirstSetUp);
    EXPECT_EQ(r.FftSize, 4096);
    EXPECT_EQ(r.BlocksPerTick, 1);
    EXPECT_EQ(r.SampleRate, 11025);
    EXPECT_EQ(r.Gain, 4.0f);
    EXPECT_EQ(r.Threshold, 7.0f);
    EXPECT_EQ(r.HannWindow[2048], 0x1p-15f);
    const std::vector<std::string> expected = {"height 433", "memo1 20", "memo2 7", "buttons", "focus"};
    EXPECT_EQ(controls.log, expected);
}

TEST_F(SpeedModeTest, ProfilesAndTheMissingItem) {
    const struct {
        int item;
        int fftSize, blocks;
        const char* heightCall;  // nullptr: Image2 left alone
    } cases[] = {{0, 4096, 1, "height 56"},
                 {1, 4096, 1, "height 433"},
                 {2, 8192, 2, "height 433"},
                 {3, 16384, 4, "height 433"},
                 {-1, 8192, 2, nullptr}};  // keeps the mode before (2)
    for (const auto& c : cases) {
        SetUp();
        controls.log.clear();
        controls.item = 2;
        rx::ApplySpeedMode(controls);
        Rx().HannWindow[c.fftSize / 2] = 0.0f;
        controls.log.clear();
        controls.item = c.item;
        rx::ApplySpeedMode(controls);
        EXPECT_EQ(Rx().FftSize, c.fftSize) << c.item;
        EXPECT_EQ(Rx().BlocksPerTick, c.blocks) << c.item;
        EXPECT_EQ(Rx().HannWindow[c.fftSize / 2], 0x1p-15f) << c.item;  // rebuilt for N
        ASSERT_FALSE(controls.log.empty());
        if (c.heightCall)
            EXPECT_EQ(controls.log.front(), c.heightCall);
        else
            EXPECT_EQ(controls.log.front(), "memo1 20");  // every other step still runs
        EXPECT_EQ(controls.log.back(), "focus") << c.item;
    }
}

TEST_F(SpeedModeTest, AgainInTheSameModeResetsBookkeepingAndKeepsTheCursor) {
    rx::ApplySpeedMode(controls);
    auto& r = Rx();
    auto& t = Tx();
    // A while of receiving, a click at x = 300, slider moves, an interrupted transmit.
    r.CaptureWrite = 9;
    r.CaptureRead = 8;
    r.CaptureReady = 1;
    rx::CaptureProc(2);  // one id already in the queue, one not yet collected
    rx::CollectCaptureQueue();
    rx::CaptureProc(3);
    r.CursorFrequency = 1103.9428711f;
    r.CursorColumn = 0;
    r.HannWindow[2048] = 0.0f;
    t.TxActive = 1;
    t.TuneOn = 1;
    t.PlaybackIndex = 1;
    t.PlaybackDone[0] = 1;
    t.PlaybackDone[1] = 1;
    r.HellRow = 5;
    r.MagnitudeRow[10] = 2.5f;
    controls.sensitivity = 33;
    controls.threshold = 50;

    rx::ApplySpeedMode(controls);
    EXPECT_EQ(r.CaptureWrite, 0u);
    EXPECT_EQ(r.CaptureRead, 0u);
    EXPECT_EQ(r.CaptureReady, 0);
    const rx::CaptureQueue& q = rx::CollectCaptureQueue();
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.entries[0], 0);
    EXPECT_EQ(q.entries[1], 0);
    EXPECT_EQ(t.TxActive, 0);
    EXPECT_EQ(t.TuneOn, 0);
    EXPECT_EQ(t.PlaybackIndex, 0);
    EXPECT_EQ(t.PlaybackDone[0], 0);
    EXPECT_EQ(t.PlaybackDone[1], 0);
    EXPECT_EQ(r.HannWindow[2048], 0x1p-15f);
    EXPECT_EQ(r.Gain, 10.89f);
    EXPECT_EQ(r.Threshold, 50.0f);
    // The cursor stays where it was put; its column is recomputed from it.
    EXPECT_EQ(r.CursorFrequency, 1103.9428711f);
    EXPECT_EQ(r.CursorColumn, 301);
    // Neither the print row nor the last magnitudes belong to a speed change.
    EXPECT_EQ(r.HellRow, 5);
    EXPECT_EQ(r.MagnitudeRow[10], 2.5f);
}

TEST_F(SpeedModeTest, CaptureIsPausedAndRequeuedOnlyWhileRunning) {
    platform::MemoryCapture device;
    rx::SetCaptureDevice(&device);
    rx::ApplySpeedMode(controls);  // start-up: capture not opened yet
    EXPECT_TRUE(device.calls.empty());

    rx::StartCapture(11025);
    Rx().CaptureRunning = true;
    device.calls.clear();
    controls.item = 3;
    rx::ApplySpeedMode(controls);
    std::vector<std::string> expected = {"stop"};
    for (int i = 0; i < 8; ++i) {
        expected.push_back("prepare " + std::to_string(i));
        expected.push_back("add " + std::to_string(i));
    }
    expected.push_back("start");
    EXPECT_EQ(device.calls, expected);

    rx::StopCapture();
    rx::SetCaptureDevice(nullptr);
}

}  // namespace
