#pragma once
// Waiting on a descriptor until a deadline, whatever signals interrupt poll().
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace platform {

using Clock = std::chrono::steady_clock;

// Milliseconds for poll() to reach `deadline`, rounded up; 0 once it has passed.
inline int MillisecondsUntil(Clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms) + 1;
}

// Polls `fd` for `events` and, when wakeFd >= 0, a wake pipe until the
// deadline. 1: fd ready, 0: timed out, 2: woken, -1: poll failed.
inline int PollUntil(int fd, short events, int wakeFd, Clock::time_point deadline) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(p, wakeFd >= 0 ? 2 : 1, MillisecondsUntil(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (wakeFd >= 0 && (p[1].revents & POLLIN)) return 2;
        return 1;
    }
}

}  // namespace platform
