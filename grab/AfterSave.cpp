#include "grab/AfterSave.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace app {

AfterSave::AfterSave(Warn warn) : warn_(std::move(warn)) {}

void AfterSave::Poll() {
    if (pid_ <= 0) return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return;
    }
    const Clock::time_point now = Clock::now();
    if (!terminated_ && now >= deadline_) {
        // The whole group: what the program started itself (a copy, an ssh) goes too.
        ::kill(-pid_, SIGTERM);
        terminated_ = true;
        kill_ = now + std::chrono::seconds(5);
        if (warn_)
            warn_("after_save program \"" + program_ + "\" ran over its time ([grab] hook_timeout_s) and was ended");
    } else if (terminated_ && now >= kill_) {
        ::kill(-pid_, SIGKILL);
        kill_ = Clock::time_point::max();
    }
}

bool AfterSave::Start(const std::string& program, const std::string& path, int timeoutSeconds) {
    Poll();
    if (pid_ > 0) {
        if (!skipWarned_ && warn_)
            warn_("after_save program not started for " + path + ": the one started before (\"" + program_ +
                  "\") is still running");
        skipWarned_ = true;
        return false;
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard channels: no socket, eventfd or device of the receiver.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "tamblin: after_save program \"%s\" could not be started for %s: %s\n", program.c_str(),
                     path.c_str(), std::strerror(rc));
        return false;
    }
    pid_ = pid;
    program_ = program;
    deadline_ = Clock::now() + std::chrono::seconds(timeoutSeconds);
    terminated_ = false;
    skipWarned_ = false;
    return true;
}

}  // namespace app
