#pragma once
// Child processes for tests: started without a shell, waited for with a limit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

class Child {
public:
    // Starts argv[0] (searched in PATH) with stdout to `outFile` and stderr to
    // `errFile` when given; `ownGroup`: in a process group of its own, which
    // SignalGroup reaches whole.
    explicit Child(const std::vector<std::string>& args, const std::string& outFile = "",
                   const std::string& errFile = "", bool ownGroup = false) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!outFile.empty())
            posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!errFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (ownGroup) {
            posix_spawnattr_setpgroup(&attr, 0);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        }
        if (posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (Running()) {
            kill(pid_, SIGKILL);
            Wait(5000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !done_; }

    // The exit code, or -1 when it did not end within ms (or died by a signal).
    int Wait(int ms) {
        if (pid_ <= 0) return -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done_) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                done_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code_;
    }

    void Signal(int sig) {
        if (Running()) kill(pid_, sig);
    }
    // The whole process group of a child started with `ownGroup`.
    void SignalGroup(int sig) {
        if (Running()) kill(-pid_, sig);
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int code_ = -1;
};

}  // namespace testing_support
