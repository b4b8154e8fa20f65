#pragma once
// The user-interface thread's waker: an eventfd that the completion routines
// write to and the thread's event loop watches. Wakes that arrive before the
// loop gets round to them are counted together into one OnWake.
#include <QObject>
#include <functional>

#include "platform/Wake.h"

class QSocketNotifier;

namespace platform {

class EventWaker final : public QObject, public Waker {
    Q_OBJECT
public:
    explicit EventWaker(QObject* parent = nullptr);
    ~EventWaker() override;
    void Wake() override;
    // Runs on the thread that owns this object, once per batch of wakes.
    std::function<void()> OnWake;

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform
