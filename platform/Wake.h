#pragma once
// Wakes the user-interface thread when a completion routine has handed it work,
// so that nothing there has to poll for it.

namespace platform {

class Waker {
public:
    // Any thread, the audio thread included: never blocks, never allocates.
    virtual void Wake() = 0;

protected:
    ~Waker() = default;
};

// The waker the completion routines use (not owned); nullptr: none.
void SetWaker(Waker* waker);
Waker* CurrentWaker();
// Wakes the user-interface thread when a waker is set. Any thread.
void WakeUserInterface();

}  // namespace platform
