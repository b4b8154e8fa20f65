#include "tx/TxState.h"

#include <memory>

namespace tx {
namespace {
std::unique_ptr<TxState>& Instance() {
    static std::unique_ptr<TxState> state = std::make_unique<TxState>();
    return state;
}
}  // namespace

TxState& Tx() { return *Instance(); }

void ResetTxState() { Instance() = std::make_unique<TxState>(); }

void ResetTransmitFlags() {
    TxState& t = Tx();
    t.TxActive = 0;
    t.TuneOn = 0;
    t.PlaybackIndex = 0;
    t.PlaybackDone[0] = 0;
    t.PlaybackDone[1] = 0;
}

}  // namespace tx
