#pragma once
// Every way out of the program releases the transmitter, even those that skip
// the window's own closing: exit() called by a library (Qt on a lost display),
// fatal signals, and termination signals while the window's thread is blocked.

namespace platform {

// A release that is async-signal-safe: it may run inside any signal handler.
using EmergencyRelease = void (*)() noexcept;

// The bytes written to the window's notify descriptor.
inline constexpr char kNotifyTerminate = 'T';
inline constexpr char kNotifyStop = 'Z';

// Installs, once, with the handlers on an alternate stack (a stack overflow
// still releases):
// - an atexit handler that runs `release`;
// - for every signal whose default action ends the program (SIGSEGV, SIGABRT,
//   SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
//   SIGPROF, SIGXCPU, SIGXFSZ, SIGSYS, SIGTRAP, SIGPWR, SIGSTKFLT, SIGIO and
//   the real-time signals): `release`, then the signal's default action;
// - for SIGINT, SIGTERM and SIGHUP: `release` at once, then kNotifyTerminate
//   written to `notifyFd` so that the window closes as File/Exit does. A second
//   one before the program has ended ends it at once;
// - for SIGTSTP: `release` at once, then kNotifyStop, so that the window ends a
//   transmission as Tx OFF does and calls StopAfterTxOff. A second one before
//   that (or with no `notifyFd`) stops the program at once;
// - SIGPIPE, SIGTTOU and SIGTTIN ignored.
void InstallReleaseOnExit(EmergencyRelease release, int notifyFd);

// Stops the program (SIGSTOP) once the window has ended the transmission
// after a SIGTSTP; it goes on at SIGCONT.
void StopAfterTxOff();

}  // namespace platform
