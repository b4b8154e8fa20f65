#pragma once
// The radio's dial for the window: read from the rigctld of [rig] (through the
// keying connection when it is the same rigctld), for the radio frequency in
// the saved prints.
#include <optional>
#include <string>

namespace platform {
class RigDial;
class RigPtt;
}  // namespace platform

namespace app {

class WindowRig {
public:
    // Not owned; either may be null (no dial is read without `dial`).
    WindowRig(platform::RigDial* dial, platform::RigPtt* keying) : dial_(dial), keying_(keying) {}
    // Reads the dial of [rig] rigctld `setting` (see station::DialRigctld),
    // with the keying settings in force; stops reading for none.
    void Apply(const std::optional<std::string>& setting);
    void Stop();
    // The radio frequency of `audioHz`, when the dial and its mode are known.
    std::optional<double> RadioAt(double audioHz) const;
    // The rigctld read, "" for none.
    const std::string& Address() const { return address_; }

private:
    platform::RigDial* dial_;
    platform::RigPtt* keying_;
    std::string address_;
};

}  // namespace app
