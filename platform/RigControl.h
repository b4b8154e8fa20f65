#pragma once
// Keying a rig through a rig-control daemon (Hamlib's rigctld) over TCP.
#include <string>

namespace platform {

class RigPtt {
public:
    virtual ~RigPtt() = default;
    // Connects to "HOST:PORT", waiting at most one second. false, with the
    // reason in `error`, when it cannot.
    virtual bool Open(const std::string& address, std::string& error) = 0;
    // Queues PTT on or off and returns at once; the exchange runs elsewhere.
    // A link lost by an earlier failure is connected again first.
    virtual void SetPtt(bool on) = 0;
    // The first failure since the last call, "" when none: a reply other than
    // "RPRT 0", no reply within one second, a dropped or refused connection.
    virtual std::string TakeFailure() = 0;
    // Finishes what is queued, waiting at most one second, then disconnects.
    virtual void Close() = 0;
    // For a fatal-signal handler: one send of PTT off on the open connection,
    // nothing else (async-signal-safe).
    virtual void ReleaseFromSignal() noexcept = 0;
};

}  // namespace platform
