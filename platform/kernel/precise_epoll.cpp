/*
 * Waits on an epoll set with a timeout given as a timespec, trying epoll_pwait2 first. Once that
 * call reports ENOSYS, a process-wide flag sends every later wait to epoll_pwait in milliseconds.
 */
#include "platform/kernel/precise_epoll.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace vsp {

// Example: 1.5 s gives {1, 500000000}; zero or a negative span gives {0, 0}.
timespec TimespecOf(std::chrono::steady_clock::duration span) {
    if (span <= std::chrono::steady_clock::duration::zero())
        return {0, 0};
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds).count())};
}

namespace {
// Kernels before 5.11, and tools that run the program on a model of the host, lack
// epoll_pwait2: found out once.
std::atomic<bool> g_noPreciseWait{false};
} // namespace

int PreciseEpollWait(int set, epoll_event* events, int most, const timespec* left) {
    if (!g_noPreciseWait.load(std::memory_order_relaxed)) {
        int ready = ::epoll_pwait2(set, events, most, left, nullptr);
        // Any result other than ENOSYS, errors included, is returned as it is.
        if (ready >= 0 || errno != ENOSYS)
            return ready;
        g_noPreciseWait.store(true, std::memory_order_relaxed);
    }
    constexpr long kMostSeconds = 24 * 60 * 60;
    int milliseconds = -1;
    bool cut = false;
    if (left != nullptr) {
        cut = left->tv_sec >= kMostSeconds;
        long seconds = std::min<long>(left->tv_sec, kMostSeconds);
        // Nanoseconds round up, so 1 ns becomes 1 ms; the one-day cap keeps 86,401,000 ms, the
        // largest value, within int.
        milliseconds = static_cast<int>(seconds * 1000 + (left->tv_nsec + 999'999) / 1'000'000);
    }
    int ready = ::epoll_pwait(set, events, most, milliseconds, nullptr);
    if (ready == 0 && cut) {
        errno = EINTR;
        return -1;
    }
    return ready;
}

} // namespace vsp
