#include "rx/SpeedMode.h"

#include "rx/Analysis.h"
#include "rx/Capture.h"
#include "rx/Cursor.h"
#include "rx/Display.h"
#include "rx/RxState.h"

namespace rx {

bool SelectSpeedProfile(int index) {
    if (index < 0 || index > 3) return false;
    const SpeedProfile& p = kSpeedProfiles[index];
    RxState& r = Rx();
    r.FftSize = p.FftSize;
    r.BlocksPerTick = p.BlocksPerTick;
    r.HellImageHeight = p.HellImageHeight;
    return true;
}

float GainForPosition(int position) {
    const float p = static_cast<float>(position);
    const long double g = static_cast<long double>(p) * p * 0.01L;
    return static_cast<float>(g);
}

void ApplyGain(SpeedModeControls& controls) { Rx().Gain = GainForPosition(controls.SensitivityPosition()); }

void ApplySpeedMode(SpeedModeControls& controls) {
    RxState& r = Rx();

    if (r.CaptureRunning) PauseCapture();
    if (SelectSpeedProfile(controls.SpeedItemIndex())) controls.SetHellImageHeight(r.HellImageHeight);
    EmptyCaptureQueue();
    r.CaptureWrite = 0;
    r.CaptureRead = 0;
    controls.ResetTransmitFlags();
    r.SampleRate = kSampleRate;
    BuildHannWindow(r.FftSize);
    ApplyGain(controls);
    controls.ShowSensitivity(controls.SensitivityPosition());
    const int threshold = controls.ThresholdPosition();
    r.Threshold = static_cast<float>(threshold);
    controls.ShowThreshold(threshold);
    if (r.FirstSetUp) {
        r.CursorFrequency = 1000.0f;
        SetTxFrequency(r.CursorFrequency);
        r.FirstSetUp = false;
    } else {
        SetTxFrequency(r.CursorFrequency);
    }
    controls.TuningChanged(r.CursorFrequency);
    r.CaptureReady = 0;
    controls.SetReceiveButtons();
    controls.FocusSendBox();
    if (r.CaptureRunning) {
        QueueCaptureBuffers();
        ResumeCapture();
    }
}

void StartReceiver(SpeedModeControls& controls, int waterfallWidth, int waterfallHeight, int printWidth) {
    RxState& r = Rx();
    r.FirstSetUp = true;
    r.CaptureRunning = false;
    ApplySpeedMode(controls);
    ComputeScrollRects(waterfallWidth, waterfallHeight, printWidth, kSpeedProfiles[kStartSpeedIndex].HellImageHeight);
    FillGreyPalette();
    r.HellRow = 27;
}

}  // namespace rx
