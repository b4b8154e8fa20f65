#include "platform/linux/ExitRelease.h"

#include <signal.h>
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

void Notify(char what) {
    int fd = gNotifyFd.load();
    if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, &what, 1);
}

void OnTerminate(int sig) {
    int saved = errno;
    Release();
    if (gTerminating.exchange(true)) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    Notify(kNotifyTerminate);
    errno = saved;
}

std::atomic<bool> gStopAsked{false};

void OnStop(int) {
    int saved = errno;
    Release();
    // The window ends the transmission as Tx OFF does, then stops the program;
    // a second Ctrl+Z before it could (or without a window) stops it at once.
    if (gNotifyFd.load() < 0 || gStopAsked.exchange(true)) {
        gStopAsked.store(false);
        ::kill(::getpid(), SIGSTOP);
    } else {
        Notify(kNotifyStop);
    }
    errno = saved;
}

// A stack overflow's SIGSEGV can only be handled on a stack of its own.
void UseAlternateStack() {
    static char stack[1 << 16];
    long wanted = ::sysconf(_SC_SIGSTKSZ);
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof stack;
    if (wanted > static_cast<long>(sizeof stack)) {
        ss.ss_sp = new char[static_cast<size_t>(wanted)];  // kept for the program's life
        ss.ss_size = static_cast<size_t>(wanted);
    }
    (void)::sigaltstack(&ss, nullptr);
}

}  // namespace

void InstallReleaseOnExit(EmergencyRelease release, int notifyFd) {
    gNotifyFd.store(notifyFd);
    if (gRelease.exchange(release) != nullptr) return;  // installed already
    std::atexit(AtExit);
    UseAlternateStack();
    struct sigaction fatal {};
    fatal.sa_handler = OnFatal;
    fatal.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    // Every signal whose default action ends the program, the rarely sent ones
    // and the real-time ones included.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGPWR, SIGSTKFLT, SIGIO})
        sigaction(sig, &fatal, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &fatal, nullptr);
    struct sigaction term {};
    term.sa_handler = OnTerminate;
    term.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&term.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &term, nullptr);
    struct sigaction stop {};
    stop.sa_handler = OnStop;
    stop.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    // A lost X connection shows as a write to a closed socket: the program then
    // ends in order, through exit(), rather than by SIGPIPE. Background terminal
    // output or input must not stop a keyed program.
    for (int sig : {SIGPIPE, SIGTTOU, SIGTTIN}) std::signal(sig, SIG_IGN);
}

void StopAfterTxOff() {
    gStopAsked.store(false);
    ::kill(::getpid(), SIGSTOP);
}

}  // namespace platform
