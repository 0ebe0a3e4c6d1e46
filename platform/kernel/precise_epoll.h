#pragma once
// Waits in an epoll set to the nanosecond where the host can, and the span as a timespec that
// such a wait takes.

#include <chrono>
#include <ctime>
#include <sys/epoll.h>

namespace vsp {

// A span as a timespec; nothing left when it is not positive.
timespec TimespecOf(std::chrono::steady_clock::duration span);

// epoll_pwait2 with the time `left` (null: no end); on a host without it epoll_pwait, in
// milliseconds rounded up, so that the wait never ends before its time. A wait longer than a
// day is cut, and its end reads as an interruption (-1, EINTR), so that the caller waits again.
int PreciseEpollWait(int set, epoll_event* events, int most, const timespec* left);

} // namespace vsp
