#include "rx/RxState.h"

#include <memory>

namespace rx {
namespace {
std::unique_ptr<RxState>& Instance() {
    static std::unique_ptr<RxState> state = std::make_unique<RxState>();
    return state;
}
}  // namespace

RxState& Rx() { return *Instance(); }

void ResetRxState() { Instance() = std::make_unique<RxState>(); }

}  // namespace rx
