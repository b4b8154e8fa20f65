#pragma once
// Every way out of the program releases the transmitter, even those that skip
// the window's own closing: exit() called by a library (Qt on a lost display),
// fatal signals, and termination signals while the window's thread is blocked.

namespace platform {

// A release that is async-signal-safe: it may run inside any signal handler.
using EmergencyRelease = void (*)() noexcept;

// Installs, once:
// - an atexit handler that runs `release`;
// - for SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL and SIGQUIT: `release`, then the
//   signal's default action (the program ends, with a core where enabled);
// - for SIGINT, SIGTERM and SIGHUP: `release` at once, then one byte written to
//   `notifyFd` so that the window closes as File/Exit does. A second one before
//   the program has ended ends it at once.
void InstallReleaseOnExit(EmergencyRelease release, int notifyFd);

}  // namespace platform
