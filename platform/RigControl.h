#pragma once
// Keying a rig through a rig-control daemon (Hamlib's rigctld) over TCP.
#include <string>

namespace platform {

class RigPtt {
public:
    virtual ~RigPtt() = default;
    // How long an answer (and a connection) is awaited; 2000 ms until set.
    virtual void SetTimeout(int ms) = 0;
    // Connects to "HOST:PORT", waiting at most the time-out. false, with the
    // reason in `error`, when it cannot.
    virtual bool Open(const std::string& address, std::string& error) = 0;
    // Queues PTT on or off and returns at once; the exchange runs elsewhere.
    // A link lost by an earlier failure is connected again first.
    virtual void SetPtt(bool on) = 0;
    // The first failure since the last call, "" when none: a reply other than
    // "RPRT 0", no reply within the time-out, a dropped or refused connection.
    virtual std::string TakeFailure() = 0;
    // True from a PTT on until a PTT off queued after it was answered "RPRT 0":
    // the rig may still be keyed. An answer that comes late still counts.
    virtual bool PossiblyKeyed() = 0;
    // Finishes what is queued, waiting at most the time-out, then disconnects;
    // a rig still possibly keyed is released by the keying guard.
    virtual void Close() = 0;
    // Close without waiting: what is queued still goes out and its answer is
    // awaited elsewhere, while Open may already connect again. false when
    // nothing is open, or when this client cannot (then Close does it).
    virtual bool CloseInBackground() { return false; }
    // The outcome of the oldest background close that has finished: true, with
    // `unconfirmed` "" when the rig is released for certain, else the address
    // and what went wrong with the release. false while none has finished.
    virtual bool TakeClosed(std::string& unconfirmed) {
        (void)unconfirmed;
        return false;
    }
    // For a fatal-signal handler: one send of PTT off on the open connection,
    // nothing else (async-signal-safe).
    virtual void ReleaseFromSignal() noexcept = 0;
};

}  // namespace platform
