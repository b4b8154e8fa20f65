#include "station/Rig.h"

#include <cmath>

#include "platform/Decimal.h"

namespace station {
namespace {

// Hamlib's names of the sideband modes: plain, data ("packet") and the
// numbered data modes, and exalted-carrier reception.
constexpr const char* kUpper[] = {"USB", "PKTUSB", "USBD1", "USBD2", "USBD3", "ECSSUSB"};
constexpr const char* kLower[] = {"LSB", "PKTLSB", "LSBD1", "LSBD2", "LSBD3", "ECSSLSB"};

bool OneOf(const std::string& mode, const char* const (&names)[6]) {
    for (const char* n : names)
        if (mode == n) return true;
    return false;
}

}  // namespace

std::string DialRigctld(const std::optional<std::string>& rigSetting, const PttSettings& ptt) {
    if (rigSetting) return *rigSetting;
    return ptt.method == PttMethod::Rigctld ? ptt.rigctld : std::string();
}

bool DialSharesKeying(const std::string& dialRigctld, const PttSettings& ptt) {
    return !dialRigctld.empty() && ptt.method == PttMethod::Rigctld && dialRigctld == ptt.rigctld;
}

std::optional<double> RadioFrequency(std::optional<int64_t> dialHz, const std::string& mode, double audioHz) {
    if (!dialHz) return std::nullopt;
    const double dial = static_cast<double>(*dialHz);
    std::optional<double> rf;
    if (OneOf(mode, kUpper)) rf = dial + audioHz;
    if (OneOf(mode, kLower)) rf = dial - audioHz;
    // A dial at or below the tone in LSB (or a dial of 0) names no frequency on the air.
    if (rf && !(*rf > 0.0 && dial > 0.0)) return std::nullopt;
    return rf;
}

std::string KilohertzText(double hz) {
    return platform::FixedText(static_cast<double>(std::llround(hz)) / 1000.0, 3) + " kHz";
}

}  // namespace station
