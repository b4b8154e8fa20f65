#pragma once
// Transmit control: Tx ON/OFF and Tune.

namespace tx {

// What the switch-over needs of the window.
class TransmitControls {
public:
    virtual ~TransmitControls() = default;
    virtual void FocusSendBox() = 0;                   // Memo4
    // The transmit pump refills played buffers while transmitting.
    virtual void SetTransmitPumpRunning(bool on) = 0;
    // The receive pumps: the analysis tick and the capture collector.
    virtual void SetReceiveRunning(bool on) = 0;
    virtual void SetTransmitButtonsEnabled(bool on) = 0;   // Button3 and Button9
    virtual void SetCwIdEnabled(bool on) = 0;          // Button3
    virtual void SetSetUpEnabled(bool on) = 0;         // SetUp1
    virtual void SetSpeedGroupVisible(bool on) = 0;    // RadioGroup3
    virtual void ClearSendBox() = 0;                   // Memo4
};

void StartTransmit(TransmitControls& controls);
// Releases the keying first, then hands the sound card back to capture.
void StopTransmit(TransmitControls& controls);
// The program is ending: the keying released and its port closed first, then
// playback let go. The window's controls are left as they are.
void EndTransmitter();
// Tune toggle by the caption of Button9; returns the new caption.
const char* TuneClick(const char* caption, TransmitControls& controls);

}  // namespace tx
