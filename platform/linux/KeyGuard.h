#pragma once
// The keying guard: a small second process that releases a transmitter keyed
// through rigctld or a CM108 GPIO when this program dies in a way that runs no
// code of its own (SIGKILL, the out-of-memory killer, a crash past its handler).
// A serial port needs none: the kernel drops its lines when the port is let go.
//
// The keyer tells the guard every change over a socket pair, one byte each:
// '1' before it keys, '0' once the release is certain. When the socket reaches
// end-of-file after a '1', this program is gone while the transmitter may be
// keyed: the guard sends the release and exits. It never keys anything. Keyed
// longer than its limit, it releases too: a window thread that is stopped or
// hung cannot keep the transmitter on.
//
// The guard runs in a session of its own under a name without "tamblin", so
// that a signal to this program's process group, or a `pkill tamblin`, does not
// take it along; it ignores every signal but SIGKILL. Only a whole control group
// killed at once (a service manager, the out-of-memory killer with
// memory.oom.group) ends both, and then only the radio's own time-out is left.
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform {

class KeyGuard {
public:
    KeyGuard() = default;
    ~KeyGuard() { Stop(); }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

    // Starts the guard program with `args` (see RunKeyGuard) and waits, at most
    // two seconds, for its ready byte; `device`, when >= 0, becomes its
    // descriptor 3. false, with the reason in `error`, when it cannot be
    // started or ends before it is ready.
    bool Start(const std::vector<std::string>& args, std::string& error, int device = -1);
    // One byte to the guard; async-signal-safe, never blocks, never raises
    // SIGPIPE. A send that fails marks the guard ended.
    void Keyed(bool on) noexcept;
    // Whether the guard has gone since it started: a send to it failed or it
    // hung up. Its keyer then has no guard until a new one is started.
    bool Ended() const;
    // Ends the guard: closes the socket (the guard releases if the last byte
    // said keyed) and reaps it when it has ended.
    void Stop();
    bool Running() const { return fd_.load() >= 0; }
    pid_t Pid() const { return pid_; }

private:
    std::atomic<int> fd_{-1};
    mutable std::atomic<bool> ended_{false};
    pid_t pid_ = -1;
};

// The guard program: "tamblin-pttguard" beside this program, or in the
// installed helper folder. Tests may name another.
// The name the guard runs under, which `pkill tamblin` does not match.
inline constexpr const char* kKeyGuardProcessName = "pttguard";
std::string KeyGuardProgram();
void SetKeyGuardProgram(const std::string& path);

// The guard's own main, reading the keyer's bytes on standard input, where it
// first answers one ready byte 'R':
//   pttguard rigctld HOST:PORT LIMIT_S
//   pttguard cm108 /dev/hidrawN <release report in hex> LIMIT_S
// LIMIT_S: the seconds after which a keyed transmitter is released whatever
// the program does (0: none). The CM108 node is written through descriptor 3,
// the program's own; its name is only for messages.
int RunKeyGuard(int argc, char** argv);

}  // namespace platform
