#pragma once
// The window's side of a speed set-up, recorded.
#include <string>
#include <vector>

#include "rx/SpeedMode.h"
#include "tx/CwId.h"
#include "tx/TxState.h"

namespace testing_support {

class FakeSpeedControls : public rx::SpeedModeControls {
public:
    int item = 1;
    int sensitivity = 20;
    int threshold = 0;
    std::vector<std::string> log;

    int SpeedItemIndex() override { return item; }
    void SetHellImageHeight(int rows) override { log.push_back("height " + std::to_string(rows)); }
    int SensitivityPosition() override { return sensitivity; }
    int ThresholdPosition() override { return threshold; }
    void ShowSensitivity(int value) override { log.push_back("memo1 " + std::to_string(value)); }
    void ShowThreshold(int value) override { log.push_back("memo2 " + std::to_string(value)); }
    void SetReceiveButtons() override { log.push_back("buttons"); }
    void FocusSendBox() override { log.push_back("focus"); }
    // As the window does: the transmitter's side of the set-up.
    void ResetTransmitFlags() override { tx::ResetTransmitFlags(); }
    void TuningChanged(float frequency) override { tx::BuildCwId(frequency); }
};

}  // namespace testing_support
