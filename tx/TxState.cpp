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

}  // namespace tx
