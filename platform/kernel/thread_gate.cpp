// The thread gate on the host's futex: a sleeper sleeps on the gate's word while it reads 0.
// A thread that watches a descriptor of its own while it waits sleeps in ppoll instead, on
// that descriptor and the gate's event descriptor.

#include "platform/kernel/thread_gate.h"

#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace vsp {

namespace {

// The gate whose owner is, on this thread, inside its watch: it opens its own gate without
// waking anybody, as it looks at the gate again before it sleeps. Read at every opening: the
// initial-exec model reaches it without a call (the library is loaded with its program).
[[gnu::tls_model("initial-exec")]] thread_local const ThreadGate* t_watching = nullptr;

long Futex(std::atomic<std::uint32_t>* word, int operation, std::uint32_t value,
           const timespec* deadline) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), operation, value, deadline,
                     nullptr, FUTEX_BITSET_MATCH_ANY);
}

// A span as a timespec; nothing left when it is not positive.
timespec TimespecOf(std::chrono::steady_clock::duration span) {
    if (span <= std::chrono::steady_clock::duration::zero())
        return {0, 0};
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds).count())};
}

// steady_clock is CLOCK_MONOTONIC on this host, the clock FUTEX_WAIT_BITSET measures by
// default; an absolute deadline needs no recomputing after early returns.
timespec AbsoluteTime(std::chrono::steady_clock::time_point deadline) {
    return TimespecOf(deadline.time_since_epoch());
}

// ppoll takes the time left.
timespec TimeLeft(std::chrono::steady_clock::time_point deadline) {
    return TimespecOf(deadline - std::chrono::steady_clock::now());
}

} // namespace

ThreadGate::~ThreadGate() {
    if (m_eventDescriptor >= 0)
        ::close(m_eventDescriptor);
}

void ThreadGate::Open() {
    // Sequentially consistent with the owner's flag: either the opener sees the owner
    // watching, or the owner sees the gate open before it sleeps.
    if (m_open.exchange(1) != 0 || t_watching == this)
        return;
    if (m_watching.load()) {
        std::uint64_t one = 1;
        (void)::write(m_eventDescriptor, &one, sizeof one);
        return;
    }
    Futex(&m_open, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

bool ThreadGate::Pass(const Deadline& deadline) {
    timespec until = deadline ? AbsoluteTime(*deadline) : timespec{};
    for (;;) {
        if (m_open.exchange(0, std::memory_order_acquire) == 1)
            return true;
        long result = Futex(&m_open, FUTEX_WAIT_BITSET_PRIVATE, 0, deadline ? &until : nullptr);
        if (result == -1 && errno == ETIMEDOUT)
            return m_open.exchange(0, std::memory_order_acquire) == 1;
    }
}

bool ThreadGate::PassWatching(int descriptor, const Deadline& deadline,
                              const std::function<bool()>& onInput) {
    if (m_eventDescriptor < 0)
        m_eventDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_eventDescriptor < 0)
        return Pass(deadline);
    enum class Outcome { Open, TimedOut, StopWatching };
    auto watch = [&] {
        for (;;) {
            if (m_open.exchange(0) == 1)
                return Outcome::Open;
            timespec left = deadline ? TimeLeft(*deadline) : timespec{};
            // A descriptor that is ready again and again does not keep the thread past its
            // deadline.
            if (deadline && left.tv_sec == 0 && left.tv_nsec == 0)
                return Outcome::TimedOut;
            pollfd watched[2] = {{descriptor, POLLIN, 0}, {m_eventDescriptor, POLLIN, 0}};
            int ready = ::ppoll(watched, 2, deadline ? &left : nullptr, nullptr);
            if (ready < 0 && errno != EINTR)
                return Outcome::StopWatching;
            if (ready == 0)
                return Outcome::TimedOut;
            if ((watched[1].revents & POLLIN) != 0) {
                std::uint64_t count;
                (void)::read(m_eventDescriptor, &count, sizeof count);
            }
            if ((watched[0].revents & POLLNVAL) != 0)
                return Outcome::StopWatching;
            if ((watched[0].revents & ~POLLOUT) != 0 && !onInput())
                return Outcome::StopWatching;
        }
    };
    const ThreadGate* outer = std::exchange(t_watching, this);
    m_watching.store(true);
    Outcome outcome = watch();
    m_watching.store(false);
    t_watching = outer;
    switch (outcome) {
    case Outcome::Open:
        return true;
    case Outcome::TimedOut:
        return m_open.exchange(0) == 1;
    case Outcome::StopWatching:
        break;
    }
    return Pass(deadline);
}

} // namespace vsp
