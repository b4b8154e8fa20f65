#pragma once
// Test doubles shared by the test programs.
#include <string>
#include <utility>
#include <vector>

#include "platform/Serial.h"
#include "platform/Wake.h"
#include "platform/Warning.h"

namespace testing_support {

// Records every warning box and notice instead of showing it; restores the old handlers.
class WarningRecorder {
public:
    WarningRecorder() {
        previous_ = platform::SetWarningHandler([this](const std::string& caption, const std::string& text) {
            boxes.emplace_back(caption, text);
        });
        previousNotice_ = platform::SetNoticeHandler([this](const std::string& caption, const std::string& text) {
            notices.emplace_back(caption, text);
        });
    }
    ~WarningRecorder() {
        platform::SetWarningHandler(previous_);
        platform::SetNoticeHandler(previousNotice_);
    }
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    std::vector<std::pair<std::string, std::string>> boxes;    // caption, text
    std::vector<std::pair<std::string, std::string>> notices;  // caption, text

private:
    platform::WarningHandler previous_;
    platform::WarningHandler previousNotice_;
};

// Counts the wakes of the user-interface thread while it is the current waker.
class CountingWaker : public platform::Waker {
public:
    CountingWaker() : previous_(platform::CurrentWaker()) { platform::SetWaker(this); }
    ~CountingWaker() { platform::SetWaker(previous_); }
    CountingWaker(const CountingWaker&) = delete;
    CountingWaker& operator=(const CountingWaker&) = delete;
    void Wake() override { ++wakes; }

    int wakes = 0;

private:
    platform::Waker* previous_;
};

// A serial port that records what the keying does to it. `events` holds
// "open COM2", "on", "off", "close", "release" in order; `lines` is the state of
// the keying lines, `dtr` and `rts` those of each line. `gone` makes it behave
// like an adapter that was pulled out; `releaseFailure` like one whose release
// fails with the lines left asserted (RF in the cable), with that reason.
class FakeSerialPort : public platform::SerialPort {
public:
    bool failOpen = false;
    bool gone = false;
    bool isOpen = false;
    bool lines = false;
    bool dtr = false;
    bool rts = false;
    platform::PttLines selected = platform::PttLines::Both;
    std::vector<std::string> events;
    // Optional shared log so tests can interleave port events with other devices.
    std::vector<std::string>* log = nullptr;

    bool Open(const std::string& name) override {
        Note("open " + name);
        if (failOpen || gone) return false;
        isOpen = true;
        lines = dtr = rts = false;  // the open clears both lines at once
        return true;
    }
    void SelectLines(platform::PttLines which) override { selected = which; }
    std::string releaseFailure;

    bool SetLines(bool on) override {
        Note(on ? "on" : "off");
        if (gone) return false;
        if (!on) {
            unconfirmed_ = !releaseFailure.empty();
            told_ = unconfirmed_ ? "/dev/fake: " + releaseFailure : std::string();
            if (unconfirmed_) return true;  // the lines stay as they were
        }
        lines = on;
        if (selected != platform::PttLines::Rts) dtr = on;
        if (selected != platform::PttLines::Dtr) rts = on;
        return true;
    }
    void ReleaseFromSignal() noexcept override {
        if (!isOpen) return;
        Note("release");
        lines = dtr = rts = false;
    }
    std::string Device() const override { return isOpen ? "/dev/fake" : ""; }
    std::string TakeReleaseFailure() override {
        std::string t;
        t.swap(told_);
        return t;
    }
    bool ReleaseUnconfirmed() const override { return unconfirmed_; }
    void Close() override {
        Note("close");
        isOpen = false;
    }

private:
    std::string told_;
    bool unconfirmed_ = false;

    void Note(const std::string& e) {
        events.push_back(e);
        if (log) log->push_back("ptt " + e);
    }
};

}  // namespace testing_support
