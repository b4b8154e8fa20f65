#pragma once
// The keying guard: a small second process that releases a transmitter keyed
// through rigctld or a CM108 GPIO when this program dies in a way that runs no
// code of its own (SIGKILL, the out-of-memory killer, a crash past its handler).
// A serial port needs none: the kernel drops its lines when the port is let go.
//
// The keyer tells the guard every change over a socket pair, one byte each:
// '1' before it keys, '0' once the release is certain. When the socket reaches
// end-of-file after a '1', this program is gone while the transmitter may be
// keyed: the guard sends the release and exits. It never keys anything.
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

    // Starts the guard program with `args` (see RunKeyGuard). false, with the
    // reason in `error`, when it cannot be started.
    bool Start(const std::vector<std::string>& args, std::string& error);
    // One byte to the guard; async-signal-safe, never blocks, never raises SIGPIPE.
    void Keyed(bool on) noexcept;
    // Ends the guard: closes the socket (the guard releases if the last byte
    // said keyed) and reaps it when it has ended.
    void Stop();
    bool Running() const { return fd_.load() >= 0; }
    pid_t Pid() const { return pid_; }

private:
    std::atomic<int> fd_{-1};
    pid_t pid_ = -1;
};

// The guard program: "tamblin-pttguard" beside this program, or in the
// installed helper folder. Tests may name another.
std::string KeyGuardProgram();
void SetKeyGuardProgram(const std::string& path);

// The guard's own main, reading the keyer's bytes on standard input:
//   tamblin-pttguard rigctld HOST:PORT
//   tamblin-pttguard cm108 /dev/hidrawN <release report in hex>
int RunKeyGuard(int argc, char** argv);

}  // namespace platform
