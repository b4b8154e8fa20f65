// A capture stream that dies is reopened every 5 s, with one warning per
// outage; the recording takes every block as it enters the ring and stops,
// with its reason, when a write fails, while receive goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MemoryCapture.h"
#include "rx/Capture.h"
#include "rx/Recording.h"
#include "rx/RxState.h"
#include "support/Fakes.h"

namespace {

constexpr int kN = rx::kBlockSamples;

class RecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        rx::ResetRxState();
        rx::Rx().SampleRate = 11025;
        rx::SetCaptureDevice(&dev);
        rx::StartCapture(11025);
    }
    void TearDown() override {
        rx::StopCapture();
        rx::StopRecording();
        rx::SetCaptureDevice(nullptr);
    }
    // One full block of `value` from the device, pumped into the ring.
    void Deliver(int16_t value) {
        std::vector<int16_t> v(kN, value);
        dev.Feed(v.data(), kN);
        while (rx::CapturePumpStep()) {
        }
    }
    int Opens() const {
        int n = 0;
        for (const auto& c : dev.calls) n += c.rfind("open", 0) == 0;
        return n;
    }

    platform::MemoryCapture dev;
    testing_support::WarningRecorder warnings;
};

TEST_F(RecoveryTest, DeadStreamIsReopenedEveryFiveSecondsUntilBlocksFlow) {
    Deliver(1);
    ASSERT_EQ(Opens(), 1);
    // t = 0: the stream dies (the server went away); nothing can be opened.
    dev.streamFailed = true;
    dev.failOpen = true;
    EXPECT_TRUE(rx::CaptureFailed(0));  // the caller's one warning
    struct Step {
        int64_t now;
        bool streamFails;  // the reopened stream dies again before this step
        int opens;         // opens so far after the step
    } steps[] = {{1000, false, 1}, {4999, false, 1}, {5000, false, 2}, {9999, false, 2},
                 {10000, false, 3}, {12000, true, 3}, {15000, false, 3}, {17000, false, 4}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        if (s.streamFails) {
            dev.streamFailed = true;
            EXPECT_FALSE(rx::CaptureFailed(s.now));  // the same outage: no second warning
        }
        rx::CaptureRecoveryStep(s.now);
        EXPECT_EQ(Opens(), s.opens);
        EXPECT_TRUE(rx::CaptureRecovering());
    }
    // The server is back: the next retry opens, blocks flow, the outage is over.
    dev.failOpen = false;
    rx::CaptureRecoveryStep(22000);
    EXPECT_EQ(Opens(), 5);
    EXPECT_TRUE(dev.isOpen);
    const uint32_t before = rx::Rx().CaptureWrite;
    Deliver(2);
    EXPECT_EQ(rx::Rx().CaptureWrite, before + 1);
    EXPECT_EQ(rx::Rx().CaptureRing[before % 8][0], 2);
    rx::CaptureRecoveryStep(22100);
    EXPECT_FALSE(rx::CaptureRecovering());
    rx::CaptureRecoveryStep(40000);
    EXPECT_EQ(Opens(), 5);
    // A later outage is a new one, with its own warning.
    dev.streamFailed = true;
    EXPECT_TRUE(rx::CaptureFailed(50000));
    EXPECT_TRUE(warnings.boxes.empty());  // the quiet reopens never warn
}

TEST_F(RecoveryTest, SwitchingDeviceEndsRecoveryAndDropsTheOldBuffers) {
    Deliver(1);
    dev.streamFailed = true;
    ASSERT_TRUE(rx::CaptureFailed(0));
    platform::MemoryCapture other;
    rx::SwitchCaptureDevice(&other);
    EXPECT_FALSE(rx::CaptureRecovering());
    EXPECT_FALSE(dev.isOpen);
    EXPECT_TRUE(other.isOpen);
    EXPECT_EQ(rx::CollectCaptureQueue().count, 0);  // the old device's reset ids are gone
    rx::StopCapture();
    rx::SetCaptureDevice(&dev);
}

// Keeps what is written; fails from the `failAt`-th write on, as a full disk.
class FakeWriter : public platform::SoundFileWriter {
public:
    explicit FakeWriter(std::vector<int16_t>* out, int failAt = -1) : out_(out), failAt_(failAt) {}
    bool Write(const int16_t* s, int n) override {
        if (writes_++ == failAt_) error_ = "No space left on device";
        if (!error_.empty()) return false;
        out_->insert(out_->end(), s, s + n);
        return true;
    }
    std::string Error() const override { return error_; }
    int64_t Frames() const override { return int64_t(out_->size()); }
    void Close() override { *closed_ = true; }
    bool* closed_ = &ownClosed_;

private:
    std::vector<int16_t>* out_;
    int failAt_;
    int writes_ = 0;
    bool ownClosed_ = false;
    std::string error_;
};

TEST_F(RecoveryTest, RecordingTakesEveryBlockEnteringTheRing) {
    Deliver(1);  // before the recording
    std::vector<int16_t> file;
    bool closed = false;
    auto writer = std::make_unique<FakeWriter>(&file);
    writer->closed_ = &closed;
    rx::StartRecording(std::move(writer));
    EXPECT_TRUE(rx::Recording());
    Deliver(2);
    Deliver(3);
    rx::StopRecording();
    EXPECT_TRUE(closed);
    Deliver(4);  // after it
    std::vector<int16_t> want(kN, 2);
    want.insert(want.end(), kN, 3);
    EXPECT_EQ(file, want);
    EXPECT_FALSE(rx::TakeRecordingFailure());
}

TEST_F(RecoveryTest, FailedWriteStopsTheRecordingOnceWithItsReason) {
    std::vector<int16_t> file;
    rx::StartRecording(std::make_unique<FakeWriter>(&file, 2));
    for (int16_t b = 1; b <= 5; ++b) Deliver(b);
    EXPECT_FALSE(rx::Recording());
    EXPECT_EQ(file.size(), size_t(2 * kN));
    EXPECT_EQ(rx::TakeRecordingFailure(), std::optional<std::string>("No space left on device"));
    EXPECT_FALSE(rx::TakeRecordingFailure());
    // Receive went on: all five blocks reached the ring.
    EXPECT_EQ(rx::Rx().CaptureWrite, 5u);
}

}  // namespace
