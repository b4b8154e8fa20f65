#include "tx/TransmitControl.h"

#include <cstring>

#include "station/Ptt.h"
#include "rx/Capture.h"
#include "rx/RxState.h"
#include "tx/Playback.h"
#include "tx/TxState.h"

namespace tx {

void StartTransmit(TransmitControls& controls) {
    TxState& tx = Tx();
    tx.TxActive.store(1);  // before playback opens, so its completions count
    controls.FocusSendBox();
    controls.SetTransmitPumpRunning(true);
    controls.SetReceiveRunning(false);
    controls.SetTransmitButtonsEnabled(true);
    controls.SetSetUpEnabled(false);
    controls.SetSpeedGroupVisible(false);
    rx::StopCapture();  // the sound card is never open both ways
    tx.TxRead = 0;
    tx.TxWrite = 0;
    StartPlayback(rx::Rx().SampleRate);
    // Keyed only once the primed playback runs, and only if the transmission
    // still stands: a box shown on the way may have let Tx OFF, Ctrl+Z or the
    // exit run meanwhile.
    if (tx.TxActive.load()) station::PttOn();
}

void StopTransmit(TransmitControls& controls) {
    TxState& tx = Tx();
    tx.TxActive.store(0);  // the completions of the reset below are ignored
    // Released first: closing the sound devices may wait on a stuck sound
    // server, and reopening capture may show a box that waits for the operator.
    station::PttOff();
    controls.FocusSendBox();
    StopPlayback();
    controls.SetTransmitPumpRunning(false);
    controls.SetTransmitButtonsEnabled(false);
    controls.SetSetUpEnabled(true);
    controls.SetReceiveRunning(true);
    controls.ClearSendBox();
    controls.SetSpeedGroupVisible(true);
    rx::EmptyCaptureQueue();
    rx::StartCapture(rx::Rx().SampleRate);
}

void EndTransmitter() {
    station::PttOff();
    // From here on nothing keys again, whatever code a box interrupted.
    station::EndKeying();
    TxState& tx = Tx();
    if (tx.TxActive.load()) {
        tx.TxActive.store(0);
        StopPlayback();
    }
}

const char* TuneClick(const char* caption, TransmitControls& controls) {
    TxState& tx = Tx();
    const char* result = caption;
    if (std::strcmp(caption, "Tune Up") == 0) {
        result = "Tune Up Cancel";
        tx.TuneCounter = 0.0;
        tx.TuneOn = 1;
        controls.SetCwIdEnabled(false);
    } else if (std::strcmp(caption, "Tune Up Cancel") == 0) {
        result = "Tune Up";
        tx.TuneOn = 0;
        controls.SetCwIdEnabled(true);
    }
    controls.FocusSendBox();
    return result;
}

}  // namespace tx
