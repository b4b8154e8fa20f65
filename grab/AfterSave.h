#pragma once
// The after_save program of one grabber (an upload, a copy): started directly,
// without a shell, with the saved file's path as its only argument, one at a
// time, and ended when it runs too long, so that a hung upload never leaves a
// process behind for every save.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace app {

class AfterSave {
public:
    using Warn = std::function<void(const std::string& text)>;
    explicit AfterSave(Warn warn);
    // A program still running is left to run (and to end by itself).
    ~AfterSave() = default;
    AfterSave(const AfterSave&) = delete;
    AfterSave& operator=(const AfterSave&) = delete;

    // Starts `program` with `path`, in a process group of its own, unless the
    // one started before still runs: then nothing is started, with one warning
    // until a program is started again. false when nothing was started (a
    // program that cannot be started: a line on stderr).
    bool Start(const std::string& program, const std::string& path, int timeoutSeconds);
    // Collects a program that has ended; one running longer than its time is
    // ended with its process group (SIGTERM, SIGKILL five seconds later), with
    // a warning. Called often (every analysis tick) and before each start.
    void Poll();
    // The program running, or -1.
    pid_t Running() const { return pid_; }

private:
    using Clock = std::chrono::steady_clock;
    Warn warn_;
    pid_t pid_ = -1;
    std::string program_;
    Clock::time_point deadline_{};
    bool terminated_ = false;  // SIGTERM sent; SIGKILL at kill_
    Clock::time_point kill_{};
    bool skipWarned_ = false;
};

}  // namespace app
