#pragma once
// A stand-in for rigctld that also answers the dial questions of its extended
// protocol ("+f", "+m") on a loopback port, in order as rigctld does. Answers to
// questions can be held back, as from a rig slow to read its dial; whatever
// comes after a held answer waits behind it. Every line is recorded with the
// moment it arrived.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/LineServer.h"

namespace testing_support {

class DialRigctld : public LineServer {
public:
    struct Line {
        std::string text;
        Clock::time_point at;
    };

    // `frequency`: the dial as its answers print it.
    explicit DialRigctld(std::string frequency = "10140000") : frequency_(std::move(frequency)) { Start(); }
    ~DialRigctld() override { Stop(); }

    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> t;
        for (const Line& l : Lines()) t.push_back(l.text);
        return t;
    }
    // Waits up to `ms` for a line `text`; its index, or -1.
    int WaitFor(const std::string& text, int ms = 3000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto lines = Lines();
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].text == text) return static_cast<int>(i);
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // While held, no answer to a question goes out (nor any behind it).
    void HoldQuestions(bool hold) {
        {
            std::lock_guard<std::mutex> lock(m_);
            hold_ = hold;
        }
        Wake();
    }
    // Each PTT command is answered `ms` after it arrived.
    void SetPttDelay(int ms) {
        std::lock_guard<std::mutex> lock(m_);
        pttDelayMs_ = ms;
    }

private:
    Reply ReplyTo(const std::string& line) {
        const auto now = Clock::now();
        if (line == "+f") return {"get_freq:\nFrequency: " + frequency_ + "\nRPRT 0\n", true, now};
        if (line == "+m") return {"get_mode:\nMode: USB\nPassband: 2400\nRPRT 0\n", true, now};
        if (line == "T 1" || line == "T 0") return {"RPRT 0\n", false, now + std::chrono::milliseconds(pttDelayMs_)};
        return {"RPRT -4\n", false, now};
    }

    void OnLine(Client& c, const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_);
        lines_.push_back({line, Clock::now()});
        c.out.push_back(ReplyTo(line));
    }
    bool Holding() override {
        std::lock_guard<std::mutex> lock(m_);
        return hold_;
    }

    std::string frequency_;
    std::mutex m_;
    bool hold_ = false;
    int pttDelayMs_ = 0;
    std::vector<Line> lines_;
};

}  // namespace testing_support
