#pragma once
// The ways of keying a transmitter: a serial port's lines, rigctld, a CM108
// GPIO, or none. Each keyer drives one device of the platform layer.
#include <array>
#include <memory>
#include <string>

#include "station/PttSettings.h"

namespace platform {
class SerialPort;
class RigPtt;
class HidDevice;
}  // namespace platform

namespace station {

// The devices the keyers drive; not owned.
struct KeyingDevices {
    platform::SerialPort* serial = nullptr;
    platform::RigPtt* rig = nullptr;
    platform::HidDevice* hid = nullptr;
};

class Keyer {
public:
    virtual ~Keyer() = default;
    // Opens the device, released. false when it cannot, with `error` naming the
    // device and the reason ("" for the serial port, whose warning names none).
    virtual bool Open(std::string& error) = 0;
    // PTT on or off: the normal way, on the window's thread; never waits on the
    // network. false only when the device has gone (a serial adapter or a
    // sound fob pulled out).
    virtual bool Key(bool on) = 0;
    // The device, for messages: "/dev/ttyUSB0", "rigctld at 127.0.0.1:4532".
    virtual std::string Device() const = 0;
    // A keying failure noticed since the last call, "" when none; at most one
    // per transmission (from one Key(true) to the next).
    virtual std::string TakeFailure() = 0;
    // The device was found keyed when it was opened (rigctld: keyed by another
    // program sharing it, or by this one before a crash); told once, "" when
    // not (or not known). Nothing is sent for it unasked: the next
    // transmission's Tx OFF releases it.
    virtual std::string TakeFoundKeyed() { return {}; }
    // The state found at open is this program's own (its release is still on
    // its way on a connection closing in the background): not told.
    virtual void IgnoreFoundKeyed() {}
    // After a release: whether the device may still be keyed because the
    // release was not acknowledged (rigctld); the serial port and the CM108
    // know no such state.
    virtual bool ReleaseUnconfirmed() { return false; }
    // Whether the keying guard (rigctld, CM108) has gone since the open:
    // killed or crashed, it would release nothing should this program die.
    virtual bool GuardEnded() { return false; }
    // Starts a new keying guard, told whether the device may be keyed. false,
    // with the reason in `error`, when it cannot.
    virtual bool RestartGuard(std::string& error) {
        (void)error;
        return true;
    }
    // Before the program stops (Ctrl+Z), after the release: key-ups not yet
    // sent are dropped and the release's acknowledgement awaited, within the
    // device's time-out (rigctld); the others release at once.
    virtual void AwaitRelease() {}
    // Closes without changing the keying.
    virtual void Close() = 0;
    // Closes without waiting for the device (rigctld: the release's answer is
    // awaited on a thread of its own and its outcome comes from the RigPtt's
    // TakeClosed). false when the keyer cannot, and Close must do it.
    virtual bool CloseInBackground() { return false; }
    // The release for a fatal-signal handler: one system call, nothing that
    // allocates or locks.
    virtual void ReleaseFromSignal() noexcept = 0;
};

// The keyer for the settings; `portName` is the serial port of HOLVRANE.INI.
// `guardLimitSeconds`: how long the keying guard lets a transmitter stay keyed
// whatever this program does (0: no limit).
std::unique_ptr<Keyer> MakeKeyer(const PttSettings& settings, const std::string& portName,
                                 const KeyingDevices& devices, int guardLimitSeconds = 0);

// The CM108's 5-byte HID output report (report number, then HID_OR0..3) that
// makes GPIO `gpio` (1..8) an output and sets (on) or clears it.
std::array<unsigned char, 5> Cm108Report(int gpio, bool on);

}  // namespace station
