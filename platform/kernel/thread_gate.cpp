// The thread gate on the host's futex: a sleeper marks the gate's word and sleeps on it while
// the mark stays, and only an opener that finds the mark makes a system call. A thread that
// watches a descriptor of its own while it waits sleeps in ppoll instead, on
// that descriptor and the gate's event descriptor; one that watches a descriptor exclusively
// sleeps in its own epoll set, which holds both.

#include "platform/kernel/thread_gate.h"

#include "platform/kernel/precise_epoll.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <poll.h>
#include <sys/epoll.h>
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

// steady_clock is CLOCK_MONOTONIC on this host, the clock FUTEX_WAIT_BITSET measures by
// default; an absolute deadline needs no recomputing after early returns.
timespec AbsoluteTime(std::chrono::steady_clock::time_point deadline) {
    return TimespecOf(deadline.time_since_epoch());
}

// ppoll takes the time left.
timespec TimeLeft(std::chrono::steady_clock::time_point deadline) {
    return TimespecOf(deadline - std::chrono::steady_clock::now());
}

// What the owner's own set reports: an opening, or the descriptor it watches.
constexpr std::uint64_t kGateEventKey = 0;
constexpr std::uint64_t kClaimedKey = 1;

} // namespace

ThreadGate::~ThreadGate() {
    if (m_watchSet >= 0)
        ::close(m_watchSet);
    if (m_eventDescriptor >= 0)
        ::close(m_eventDescriptor);
}

void ThreadGate::Open() {
    // Sequentially consistent with the owner's flag: either the opener sees the owner
    // watching, or the owner sees the gate open before it sleeps.
    std::uint32_t before = m_open.exchange(kOpen);
    if (before == kOpen || t_watching == this)
        return;
    if (m_watching.load()) {
        std::uint64_t one = 1;
        (void)::write(m_eventDescriptor, &one, sizeof one);
        return;
    }
    // An owner that is not asleep on the word finds the gate open before it sleeps: a thread
    // that completes its own wait, or one still on its way to sleep, costs no system call.
    if (before == kSleeping)
        Futex(&m_open, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

bool ThreadGate::Pass(const Deadline& deadline) {
    timespec until = deadline ? AbsoluteTime(*deadline) : timespec{};
    for (;;) {
        if (m_open.exchange(kClosed, std::memory_order_acquire) == kOpen)
            return true;
        // Only an opening that finds the owner marked as sleeping wakes it.
        std::uint32_t expected = kClosed;
        if (!m_open.compare_exchange_strong(expected, kSleeping))
            continue; // opened meanwhile
        long result =
            Futex(&m_open, FUTEX_WAIT_BITSET_PRIVATE, kSleeping, deadline ? &until : nullptr);
        if (result == -1 && errno == ETIMEDOUT)
            return m_open.exchange(kClosed, std::memory_order_acquire) == kOpen;
    }
}

bool ThreadGate::MakeEventDescriptor() {
    if (m_eventDescriptor < 0)
        m_eventDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return m_eventDescriptor >= 0;
}

void ThreadGate::TakeWakeUps() {
    std::uint64_t count;
    (void)::read(m_eventDescriptor, &count, sizeof count);
}

bool ThreadGate::PassWatching(int descriptor, const Deadline& deadline,
                              const std::function<bool()>& onInput) {
    if (!MakeEventDescriptor())
        return Pass(deadline);
    return Watch(deadline, onInput, [&](const timespec* left) {
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {m_eventDescriptor, POLLIN, 0}};
        int ready = ::ppoll(watched, 2, left, nullptr);
        if (ready < 0)
            return errno == EINTR ? Wake::Other : Wake::Failed;
        if (ready == 0)
            return Wake::TimedOut;
        if ((watched[1].revents & POLLIN) != 0)
            TakeWakeUps();
        if ((watched[0].revents & POLLNVAL) != 0)
            return Wake::Failed;
        return (watched[0].revents & ~POLLOUT) != 0 ? Wake::Input : Wake::Other;
    });
}

ThreadGate::Claim ThreadGate::WatchExclusively(int descriptor, std::uint64_t token) {
    if (m_watchSet >= 0 && m_claimedDescriptor == descriptor && m_claimToken == token)
        return Claim::Kept;
    if (m_watchSet < 0) {
        if (!MakeEventDescriptor())
            return Claim::Failed;
        m_watchSet = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kGateEventKey;
        if (m_watchSet >= 0 &&
            ::epoll_ctl(m_watchSet, EPOLL_CTL_ADD, m_eventDescriptor, &event) != 0) {
            ::close(m_watchSet);
            m_watchSet = -1;
        }
        if (m_watchSet < 0)
            return Claim::Failed;
    }
    if (m_claimedDescriptor >= 0) {
        // Gone already when it was closed; another file under the same number is not in the set.
        (void)::epoll_ctl(m_watchSet, EPOLL_CTL_DEL, m_claimedDescriptor, nullptr);
        m_claimedDescriptor = -1;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.u64 = kClaimedKey;
    if (::epoll_ctl(m_watchSet, EPOLL_CTL_ADD, descriptor, &event) != 0)
        return Claim::Failed;
    m_claimedDescriptor = descriptor;
    m_claimToken = token;
    return Claim::Added;
}

bool ThreadGate::PassWatchingExclusively(const Deadline& deadline,
                                         const std::function<bool()>& onInput) {
    if (m_claimedDescriptor < 0)
        return Pass(deadline);
    return Watch(deadline, onInput, [&](const timespec* left) {
        epoll_event events[2];
        // An input that wakes the owner is in what this returns, whatever else ends the wait:
        // the set reports what it was woken for even when the deadline comes with it. (A wait
        // that cannot be made at all would leave the watched input to nobody: the other watch
        // is not told of what wakes this set.)
        int ready = PreciseEpollWait(m_watchSet, events, 2, left);
        if (ready < 0)
            return errno == EINTR ? Wake::Other : Wake::Failed;
        if (ready == 0)
            return Wake::TimedOut;
        Wake wake = Wake::Other;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u64 == kGateEventKey)
                TakeWakeUps();
            else
                wake = Wake::Input;
        }
        return wake;
    });
}

bool ThreadGate::Watch(const Deadline& deadline, const std::function<bool()>& onInput,
                       const std::function<Wake(const timespec*)>& waitOnce) {
    enum class Outcome { Open, TimedOut, StopWatching };
    auto watch = [&] {
        for (;;) {
            if (m_open.exchange(kClosed) == kOpen)
                return Outcome::Open;
            timespec left = deadline ? TimeLeft(*deadline) : timespec{};
            // A descriptor that is ready again and again does not keep the thread past its
            // deadline.
            if (deadline && left.tv_sec == 0 && left.tv_nsec == 0)
                return Outcome::TimedOut;
            switch (waitOnce(deadline ? &left : nullptr)) {
            case Wake::Input:
                if (!onInput())
                    return Outcome::StopWatching;
                break;
            case Wake::Other:
                break;
            case Wake::TimedOut:
                return Outcome::TimedOut;
            case Wake::Failed:
                return Outcome::StopWatching;
            }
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
        return m_open.exchange(kClosed) == kOpen;
    case Outcome::StopWatching:
        break;
    }
    return Pass(deadline);
}

} // namespace vsp
