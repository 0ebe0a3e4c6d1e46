// The thread gate on the host's futex: a sleeper sleeps on the gate's word while it reads 0.

#include "platform/kernel/thread_gate.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vsp {

namespace {

long Futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value,
           const timespec* deadline) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, deadline,
                     nullptr, FUTEX_BITSET_MATCH_ANY);
}

} // namespace

void ThreadGate::Open() {
    if (m_open.exchange(1, std::memory_order_release) == 0)
        Futex(&m_open, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

bool ThreadGate::Pass(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
    // steady_clock is CLOCK_MONOTONIC on this host, the clock FUTEX_WAIT_BITSET measures by
    // default; an absolute deadline needs no recomputing after early returns.
    timespec until{};
    if (deadline) {
        auto sinceEpoch = deadline->time_since_epoch();
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
        if (seconds.count() < 0) {
            until = {0, 0};
        } else {
            until.tv_sec = static_cast<time_t>(seconds.count());
            until.tv_nsec = static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
        }
    }
    for (;;) {
        if (m_open.exchange(0, std::memory_order_acquire) == 1)
            return true;
        long result = Futex(&m_open, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline ? &until : nullptr);
        if (result == -1 && errno == ETIMEDOUT)
            return m_open.exchange(0, std::memory_order_acquire) == 1;
    }
}

} // namespace vsp
