#pragma once
// Keying a rig through a rig-control daemon (Hamlib's rigctld) over TCP, and
// reading its dial.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class RigPtt {
public:
    virtual ~RigPtt() = default;
    // How long an answer (and a connection) is awaited; 2000 ms until set.
    virtual void SetTimeout(int ms) = 0;
    // Seconds after which the keying guard releases a rig keyed all along,
    // whatever this program does (0: never); for the next Open.
    virtual void SetGuardLimit(int seconds) { (void)seconds; }
    // Connects to "HOST:PORT", waiting at most the time-out. false, with the
    // reason in `error`, when it cannot.
    virtual bool Open(const std::string& address, std::string& error) = 0;
    // Whether the keying guard of the open connection has gone since it
    // started (killed, crashed): nothing would release the rig should this
    // program die.
    virtual bool GuardEnded() { return false; }
    // Starts a new keying guard, told whether the rig may be keyed. false, with
    // the reason in `error`, when it cannot.
    virtual bool RestartGuard(std::string& error) {
        (void)error;
        return true;
    }
    // Queues PTT on or off and returns at once; the exchange runs elsewhere.
    // A link lost by an earlier failure is connected again first.
    virtual void SetPtt(bool on) = 0;
    // The first failure since the last call, "" when none: a reply other than
    // "RPRT 0", no reply within the time-out, a dropped or refused connection.
    virtual std::string TakeFailure() = 0;
    // True from a PTT on until a PTT off queued after it was answered "RPRT 0":
    // the rig may still be keyed. An answer that comes late still counts.
    virtual bool PossiblyKeyed() = 0;
    // Before the program stops (Ctrl+Z): drops the PTT ons not yet sent, then
    // waits, at most the time-out, until a PTT off sent after the last on that
    // went out is answered "RPRT 0" (queuing one when none is). true when
    // the rig is released for certain.
    virtual bool AwaitRelease() { return !PossiblyKeyed(); }
    // Finishes what is queued, waiting at most the time-out, then disconnects;
    // a rig still possibly keyed is released by the keying guard.
    virtual void Close() = 0;
    // Close without waiting: what is queued still goes out and its answer is
    // awaited elsewhere, while Open may already connect again. false when
    // nothing is open, or when this client cannot (then Close does it).
    virtual bool CloseInBackground() { return false; }
    // The outcome of the oldest background close that has finished: true, with
    // `unconfirmed` "" when the rig is released for certain, else the address
    // and what went wrong with the release; `failure`: the first failure of
    // any command on that connection ("" when none), such as a refused "T 1".
    // false while none has finished.
    virtual bool TakeClosed(std::string& unconfirmed, std::string& failure) {
        (void)unconfirmed;
        (void)failure;
        return false;
    }
    // For a fatal-signal handler: one send of PTT off on the open connection,
    // nothing else (async-signal-safe).
    virtual void ReleaseFromSignal() noexcept = 0;

    // The lines of one answer; empty when none came in time.
    using Answer = std::function<void(const std::vector<std::string>& lines)>;
    // Asks rigctld one command of its extended protocol ("+f", "+m") on this
    // connection, behind every PTT command queued and never holding one back:
    // PTT commands are sent while a question still awaits its answer. `done`
    // runs once, on the connection's thread, with the answer's lines up to its
    // "RPRT" line, or with none (no answer within the time-out, the connection
    // lost or closed). A question not yet sent is replaced by a newer one.
    // false, and `done` not called, when the connection is not open.
    virtual bool Ask(const std::string& command, Answer done) {
        (void)command;
        (void)done;
        return false;
    }
};

// The radio's dial as rigctld last told it.
struct DialReading {
    std::optional<int64_t> hz;  // nothing: not known (not asked, or no answer)
    std::string mode;           // as rigctld names it: "USB", "PKTLSB", ...
};

// Reads the dial frequency and mode from a rigctld at start and every few
// seconds, on a thread of its own. While `shared` (the keying connection) is
// open it asks through that, else on a connection of its own that never keys.
// A rigctld that stops answering gives one line on stderr; the reading is then
// blank until it answers again.
class RigDial {
public:
    virtual ~RigDial() = default;
    // Starts reading "HOST:PORT"; `shared` is not owned and may be null. A
    // running reader is stopped first.
    virtual void Start(const std::string& address, RigPtt* shared, int timeoutMs = 2000) = 0;
    // Stops reading; the reading becomes blank.
    virtual void Stop() = 0;
    // The reading of the moment; any thread.
    virtual DialReading Latest() = 0;
    // Waits until the first attempt since Start has ended, at most `ms`.
    virtual void WaitForFirst(int ms) = 0;
};

}  // namespace platform
