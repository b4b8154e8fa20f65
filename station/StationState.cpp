#include "station/StationState.h"

namespace station {

StationState& Station() {
    // Never destroyed: the exit handlers may release the keyer to the very end.
    static StationState& state = *new StationState;
    return state;
}

std::atomic<Keyer*>& ArmedKeyer() {
    static std::atomic<Keyer*> keyer{nullptr};
    return keyer;
}

void ResetStationState() {
    ArmedKeyer() = nullptr;
    Station() = StationState{};
}

}  // namespace station
