#include "platform/Wake.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Waker*> gWaker{nullptr};
}  // namespace

void SetWaker(Waker* waker) { gWaker.store(waker, std::memory_order_release); }

Waker* CurrentWaker() { return gWaker.load(std::memory_order_acquire); }

void WakeUserInterface() {
    if (Waker* w = gWaker.load(std::memory_order_acquire)) w->Wake();
}

}  // namespace platform
