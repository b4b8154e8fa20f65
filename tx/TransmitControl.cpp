#include "tx/TransmitControl.h"
// Placeholder until transmit control lands.
namespace tx {
void StartTransmit(TransmitControls&) {}
void StopTransmit(TransmitControls&) {}
const char* TuneClick(const char* caption, TransmitControls&) { return caption; }
}  // namespace tx
