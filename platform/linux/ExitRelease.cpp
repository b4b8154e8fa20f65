#include "platform/linux/ExitRelease.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace platform {
namespace {

std::atomic<EmergencyRelease> gRelease{nullptr};
std::atomic<int> gNotifyFd{-1};
std::atomic<bool> gTerminating{false};
static_assert(std::atomic<EmergencyRelease>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

void Release() noexcept {
    if (EmergencyRelease r = gRelease.load()) r();
}

void AtExit() { Release(); }

void OnFatal(int sig) {
    Release();
    // SA_RESETHAND has restored the default action; it ends the program as soon
    // as this handler returns.
    std::raise(sig);
}

void OnTerminate(int sig) {
    int saved = errno;
    Release();
    if (gTerminating.exchange(true)) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    char b = 1;
    int fd = gNotifyFd.load();
    if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    errno = saved;
}

}  // namespace

void InstallReleaseOnExit(EmergencyRelease release, int notifyFd) {
    gNotifyFd.store(notifyFd);
    if (gRelease.exchange(release) != nullptr) return;  // installed already
    std::atexit(AtExit);
    struct sigaction fatal {};
    fatal.sa_handler = OnFatal;
    fatal.sa_flags = SA_RESETHAND;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) sigaction(sig, &fatal, nullptr);
    struct sigaction term {};
    term.sa_handler = OnTerminate;
    term.sa_flags = SA_RESTART;
    sigemptyset(&term.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &term, nullptr);
}

}  // namespace platform
