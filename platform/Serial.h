#pragma once
#include <string>

namespace platform {

// Which modem-control lines key the transmitter.
enum class PttLines { Both, Dtr, Rts };

// The operations keying needs of a serial port; no data is exchanged.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Opens the port named "COM1".."COM4" for this program alone with DTR and RTS
    // cleared at once. false when it cannot be opened.
    virtual bool Open(const std::string& name) = 0;
    // Chooses the lines SetLines drives (both until chosen); the other one
    // stays as the open left it.
    virtual void SelectLines(PttLines lines) = 0;
    // Sets (true) or clears (false) the chosen lines together. false only when
    // the device has gone (an adapter pulled out); other failures are quiet.
    virtual bool SetLines(bool on) = 0;
    // After SetLines(false): what kept the release from being confirmed (the
    // ioctl failed for another reason than a device gone, or the lines read
    // back are still asserted), "" when it was; told once.
    virtual std::string TakeReleaseFailure() { return {}; }
    // Whether the last release was not confirmed: the lines may be asserted.
    virtual bool ReleaseUnconfirmed() const { return false; }
    // Closes without changing the lines.
    virtual void Close() = 0;
    // Clears DTR and RTS of the open port, if any, with async-signal-safe calls
    // only: it runs in signal handlers and at exit, at any moment.
    virtual void ReleaseFromSignal() noexcept = 0;
    // Whether the open port's driver has modem-control lines at all: a
    // pseudo-terminal, for one, has none (TIOCMGET fails).
    virtual bool HasModemLines() const { return true; }
    // The device behind the open port, for messages ("/dev/ttyUSB0").
    virtual std::string Device() const { return {}; }
};

}  // namespace platform
