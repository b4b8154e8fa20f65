#include "station/StationState.h"

namespace station {

StationState& Station() {
    static StationState state;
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
