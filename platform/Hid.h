#pragma once
// A HID device written with raw output reports (Linux hidraw).
#include <cstddef>
#include <string>

namespace platform {

class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Opens the node `path` for writing; "auto" finds the node of the USB device
    // that also holds the sound device `soundDevice` (an [audio] setting such
    // as "pulse:..." or "alsa:hw:1,0"; one without a card, "default" or empty:
    // the only USB sound device with a HID node). false, with the reason in
    // `error`, when it cannot.
    virtual bool Open(const std::string& path, const std::string& soundDevice, std::string& error) = 0;
    // The node that Open used ("" when closed).
    virtual std::string Node() const = 0;
    // Starts the keying guard on the open node with `release`, the report that
    // releases: should this program die after a report that was not the release,
    // or stay keyed longer than `limitSeconds` (0: no limit), the guard writes
    // it. false, with the reason in `error`, when it cannot.
    virtual bool Guard(const unsigned char* release, std::size_t size, int limitSeconds, std::string& error) = 0;
    // Whether the guard has gone since it started (killed, crashed): nothing
    // would release the node should this program die.
    virtual bool GuardEnded() { return false; }
    // Starts a new guard as Guard did, told whether the node may be keyed.
    virtual bool RestartGuard(std::string& error) {
        (void)error;
        return true;
    }
    // Writes one report; false when it was not written whole.
    virtual bool Write(const unsigned char* report, std::size_t size) = 0;
    virtual void Close() = 0;
    // For a fatal-signal handler: one write of the report, nothing else.
    virtual void WriteFromSignal(const unsigned char* report, std::size_t size) noexcept = 0;
};

}  // namespace platform
