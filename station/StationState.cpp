#include "station/StationState.h"

namespace station {

StationState& Station() {
    static StationState state;
    return state;
}

void ResetStationState() { Station() = StationState{}; }

}  // namespace station
