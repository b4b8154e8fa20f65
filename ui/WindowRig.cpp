#include "ui/WindowRig.h"

#include "platform/RigControl.h"
#include "station/Rig.h"
#include "station/StationState.h"

namespace app {

void WindowRig::Apply(const std::optional<std::string>& setting) {
    if (!dial_) return;
    const station::PttSettings& ptt = station::Station().ptt;
    address_ = station::DialRigctld(setting, ptt);
    if (address_.empty()) {
        dial_->Stop();
        return;
    }
    dial_->Start(address_, station::DialSharesKeying(address_, ptt) ? keying_ : nullptr, ptt.rigctldTimeoutMs);
}

void WindowRig::Stop() {
    if (dial_) dial_->Stop();
}

std::optional<double> WindowRig::RadioAt(double audioHz) const {
    if (!dial_ || address_.empty()) return std::nullopt;
    const platform::DialReading r = dial_->Latest();
    return station::RadioFrequency(r.hz, r.mode, audioHz);
}

}  // namespace app
