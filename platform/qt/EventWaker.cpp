#include "platform/qt/EventWaker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>
#include <stdexcept>

namespace platform {

EventWaker::EventWaker(QObject* parent) : QObject(parent) {
    // Non-blocking both ways: a write never waits (the counter saturating would
    // take 2^64 - 1 wakes), a read of an unset counter returns at once.
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("eventfd failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        uint64_t count;
        [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
        if (OnWake) OnWake();
    });
}

EventWaker::~EventWaker() {
    if (CurrentWaker() == this) SetWaker(nullptr);
    delete notifier_;
    close(fd_);
}

void EventWaker::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

}  // namespace platform
