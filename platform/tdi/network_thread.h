#pragma once
// The machine's network thread: one epoll loop that watches the transport's sockets, runs the
// work posted to it and the timers set on the machine clock. Everything it calls runs at
// DISPATCH_LEVEL, as the platform's transport indications and completions do.
//
// Watchers are held weakly: a watcher that has gone is skipped. A watch is identified by a
// number, never by its descriptor, so an event fetched before a descriptor was closed and
// reused cannot reach the new owner.

#include "platform/kernel/host_thread.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vsp::tdi {

class NetworkThread {
public:
    class Watcher {
    public:
        virtual ~Watcher() = default;
        // The descriptor watched under `watchId` is ready (EPOLLIN, EPOLLOUT, ... bits).
        virtual void OnReady(std::uint64_t watchId, std::uint32_t events) = 0;
    };

    NetworkThread();
    ~NetworkThread();
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    // Ends the loop; later posts and timers are dropped, watches stay harmless.
    void Stop();
    bool IsCurrentThread() const { return m_thread.IsCurrent(); }

    // Level-triggered watch of `fd` for `events`; 0 when the descriptor cannot be watched.
    // With EPOLLEXCLUSIVE among the events, an input wakes the first exclusive watch of the
    // descriptor whose owner waits, in the order they were made (ThreadGate::WatchExclusively):
    // the network thread is told only when no waiting watch ahead of its own took it.
    std::uint64_t Watch(int fd, std::uint32_t events, std::weak_ptr<Watcher> watcher);
    // Changes the events; an exclusive watch is made again, and so goes behind the others.
    void Modify(std::uint64_t watchId, int fd, std::uint32_t events);
    // Once it returns, OnReady is not called again for the watch (a call already running on
    // the network thread may still finish).
    void Unwatch(std::uint64_t watchId, int fd);

    void Post(std::function<void()> work);
    // Runs `work` when the machine clock reaches `machineTime` (100-ns units since boot), unless
    // cancelled first. Returns the timer's number (never 0).
    std::uint64_t ScheduleAt(std::int64_t machineTime, std::function<void()> work);
    void Cancel(std::uint64_t timerId);

    // How often the loop has come round (woken by an event, a post, a timer or its time-out):
    // a loop that turns without cause shows here, whatever the load on the processors.
    std::uint64_t Turns() const { return m_turns.load(std::memory_order_relaxed); }

private:
    void Run();
    void Wake();
    // The time until the earliest timer; no end (null) when none.
    const timespec* NextTimeout(timespec* left);
    void RunDue();

    int m_epoll = -1;
    int m_wakeEvent = -1; // eventfd that interrupts epoll_wait
    std::atomic<std::uint64_t> m_turns = 0;
    HostThread m_thread;

    // Guards everything below. Taken by any thread that watches, posts or sets timers, and by
    // the network thread between events; never held while a watcher or work item runs.
    std::mutex m_lock;
    bool m_stopping = false;
    std::uint64_t m_nextId = 1;
    std::unordered_map<std::uint64_t, std::weak_ptr<Watcher>> m_watchers;
    std::vector<std::function<void()>> m_posted;
    struct Timer {
        std::int64_t machineTime;
        std::function<void()> work;
    };
    std::map<std::uint64_t, Timer> m_timers; // by number
};

} // namespace vsp::tdi
