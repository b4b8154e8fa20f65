#pragma once
// Speed modes and the receive controls.

namespace rx {

// What applying a speed mode needs of the window.
class SpeedModeControls {
public:
    virtual ~SpeedModeControls() = default;
    virtual int SpeedItemIndex() = 0;              // RadioGroup3, -1 for none
    virtual void SetHellImageHeight(int rows) = 0;  // the print's height
    virtual int SensitivityPosition() = 0;         // TrackBar1
    virtual int ThresholdPosition() = 0;           // TrackBar3
    virtual void ShowSensitivity(int value) = 0;   // Memo1
    virtual void ShowThreshold(int value) = 0;     // Memo2
    // Button1 ("Tx ON") enabled, Button3 ("CW I/D") and Button9 ("Tune Up") disabled.
    virtual void SetReceiveButtons() = 0;
    virtual void FocusSendBox() = 0;               // Memo4
    // The transmitter's part of a speed set-up; the receiver leaves it to the
    // place that owns both sides.
    virtual void ResetTransmitFlags() = 0;         // TxActive, TuneOn, PlaybackIndex, PlaybackDone
    virtual void TuningChanged(float frequency) = 0;  // rebuilds the CW identification
};

// Puts the profile of `index` in force (FftSize, BlocksPerTick, HellImageHeight);
// an index outside 0..3 changes nothing and returns false.
bool SelectSpeedProfile(int index);
// TrackBar1 position p -> p * p * 0.01 in extended precision, stored as float.
float GainForPosition(int position);
// Gain from the sensitivity slider's current position.
void ApplyGain(SpeedModeControls& controls);
// The whole speed set-up, its fifteen steps in order.
void ApplySpeedMode(SpeedModeControls& controls);

// The speed mode the window shows selected when it opens ("3 Char/min").
inline constexpr int kStartSpeedIndex = 1;

// The receiver's start from nothing, shared by the window and the headless
// receiver: the selected speed mode in force, the two pictures' scroll
// rectangles (the print's as in the start-up mode, whatever mode is selected),
// the grey palette and the print's first row. Capture is opened by the caller.
void StartReceiver(SpeedModeControls& controls, int waterfallWidth, int waterfallHeight, int printWidth);

}  // namespace rx
