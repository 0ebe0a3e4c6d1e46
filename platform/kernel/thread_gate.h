#pragma once
// The gate a waiting thread sleeps at: one per thread object. A waker opens it; the thread
// passes it once, closing it behind itself. The waker never needs a lock that the sleeper must
// take again to get going, so a wake-up costs one switch to the sleeper and nothing more.
//
// The gate keeps no count: opening an open gate changes nothing, and a sleeper that finds it
// open passes at once. A stale opening (one meant for a wait that had ended already) only makes
// the next pass return early; every caller re-checks what it waits for and passes again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>

namespace vsp {

class ThreadGate {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    ThreadGate() = default;
    ~ThreadGate();
    ThreadGate(const ThreadGate&) = delete;
    ThreadGate& operator=(const ThreadGate&) = delete;

    // Any thread; never blocks.
    void Open();
    // The owning thread only: returns once the gate was open (true) or at the deadline (false).
    // Without a deadline it waits for ever.
    bool Pass(const Deadline& deadline);
    // As Pass, but while the gate is closed the thread also watches `descriptor` and, each
    // time it can be read, calls `onInput` on this thread (which may open the gate itself), so
    // that the thread does work that would otherwise wake another thread first. Once `onInput`
    // returns false, or the descriptor cannot be watched, the rest of the wait is a plain Pass.
    bool PassWatching(int descriptor, const Deadline& deadline,
                      const std::function<bool()>& onInput);

    // A descriptor that another thread watches as well (in a readiness set of its own, added
    // there with EPOLLEXCLUSIVE after this one): the gate's owner takes it into a set of its
    // own, ahead of the other watch, so that an input wakes the owner alone while it sleeps
    // in PassWatchingExclusively and the other thread otherwise; neither changes its set for
    // it. The set keeps the descriptor until another one takes its place. `token` names the
    // descriptor's one life, never reused: the same descriptor and token again change nothing,
    // and a descriptor closed meanwhile has left the set by itself.
    enum class Claim { Kept, Added, Failed };
    Claim WatchExclusively(int descriptor, std::uint64_t token);
    // As PassWatching, on the descriptor WatchExclusively took. Whenever the set reported input
    // the owner was woken for, onInput runs before the pass returns; onInput is to take all the
    // input there is, as the other watch was not told of it.
    bool PassWatchingExclusively(const Deadline& deadline, const std::function<bool()>& onInput);
    // Whether the owner watches a descriptor in a pass now.
    bool IsWatching() const { return m_watching.load(); }

private:
    // kOpen while open. Written by wakers (to kOpen) and by the owning thread (back to
    // kClosed, or to kSleeping just before it sleeps on the word, so that only then does an
    // opening wake it).
    static constexpr std::uint32_t kClosed = 0;
    static constexpr std::uint32_t kOpen = 1;
    static constexpr std::uint32_t kSleeping = 2;
    std::atomic<std::uint32_t> m_open{kClosed};
    // True while the owner watches a descriptor: an opener then interrupts the watch through
    // the event descriptor instead of the futex. The event descriptor is made by the owner on
    // its first watch and lives as long as the gate, so that an opener never writes to a
    // descriptor that was closed under it.
    std::atomic<bool> m_watching{false};
    int m_eventDescriptor = -1;
    // The owner's own readiness set: the event descriptor and what WatchExclusively took.
    int m_watchSet = -1;
    int m_claimedDescriptor = -1;
    std::uint64_t m_claimToken = 0;

    bool MakeEventDescriptor();
    void TakeWakeUps();
    enum class Wake { Input, Other, TimedOut, Failed };
    // The watching pass, with `waitOnce` sleeping until input, an opening or the deadline.
    bool Watch(const Deadline& deadline, const std::function<bool()>& onInput,
               const std::function<Wake(const timespec*)>& waitOnce);
};

} // namespace vsp
