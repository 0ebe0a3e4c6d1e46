// The epoll loop of the machine's network thread.

#include "platform/tdi/network_thread.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/precise_epoll.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vsp::tdi {

namespace {
constexpr int kEventsPerWait = 64;
constexpr std::uint64_t kWakeId = 0;
} // namespace

NetworkThread::NetworkThread() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    VSP_KERNEL_ASSERT(m_epoll >= 0 && m_wakeEvent >= 0, "the network thread cannot start");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeEvent, &event);
    m_thread = HostThread(kSystemStackBytes, [this] { Run(); });
}

NetworkThread::~NetworkThread() {
    Stop();
    ::close(m_wakeEvent);
    ::close(m_epoll);
}

void NetworkThread::Stop() {
    // Dropped work may hold the last reference to a transport object, whose destruction
    // unwatches: it goes after the lock is let go.
    std::vector<std::function<void()>> dropped;
    std::map<std::uint64_t, Timer> droppedTimers;
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        dropped.swap(m_posted);
        droppedTimers.swap(m_timers);
    }
    Wake();
    if (m_thread.Joinable() && !IsCurrentThread())
        m_thread.Join();
}

void NetworkThread::Wake() {
    std::uint64_t one = 1;
    (void)::write(m_wakeEvent, &one, sizeof one);
}

std::uint64_t NetworkThread::Watch(int fd, std::uint32_t events, std::weak_ptr<Watcher> watcher) {
    std::lock_guard guard(m_lock);
    std::uint64_t id = m_nextId++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;
    m_watchers.emplace(id, std::move(watcher));
    return id;
}

void NetworkThread::Modify(std::uint64_t watchId, int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = watchId;
    if ((events & EPOLLEXCLUSIVE) == 0) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
        return;
    }
    // An exclusive watch cannot be changed in place: it is made again, behind every exclusive
    // watch of the descriptor made before. What became ready in between is found by the new
    // watch, as a new watch looks at the descriptor's state first.
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void NetworkThread::Unwatch(std::uint64_t watchId, int fd) {
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard guard(m_lock);
    m_watchers.erase(watchId);
}

void NetworkThread::Post(std::function<void()> work) {
    {
        std::lock_guard guard(m_lock);
        if (m_stopping)
            return;
        m_posted.push_back(std::move(work));
    }
    Wake();
}

std::uint64_t NetworkThread::ScheduleAt(std::int64_t machineTime, std::function<void()> work) {
    std::uint64_t id;
    {
        std::lock_guard guard(m_lock);
        id = m_nextId++;
        if (!m_stopping)
            m_timers.emplace(id, Timer{machineTime, std::move(work)});
    }
    Wake();
    return id;
}

void NetworkThread::Cancel(std::uint64_t timerId) {
    Timer cancelled;
    std::lock_guard guard(m_lock);
    auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return;
    cancelled = std::move(found->second);
    m_timers.erase(found);
}

const timespec* NetworkThread::NextTimeout(timespec* left) {
    std::lock_guard guard(m_lock);
    if (m_timers.empty())
        return nullptr;
    std::int64_t earliest = m_timers.begin()->second.machineTime;
    for (const auto& [id, timer] : m_timers)
        earliest = std::min(earliest, timer.machineTime);
    // A timer may be due within the millisecond (a look at a connection's acknowledgements):
    // the wait ends when it is due, not at the next whole millisecond. One machine unit more,
    // so that the machine's clock, which truncates, reads the timer's time when the wait ends.
    auto deadline = Kernel::Get().GetClock().RealDeadline(earliest + 1);
    *left = TimespecOf(std::min<std::chrono::steady_clock::duration>(
        deadline - std::chrono::steady_clock::now(), std::chrono::seconds(60)));
    return left;
}

void NetworkThread::RunDue() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(m_lock);
        std::int64_t now = Kernel::Get().GetClock().Now();
        for (auto it = m_timers.begin(); it != m_timers.end();) {
            if (it->second.machineTime <= now) {
                due.push_back(std::move(it->second.work));
                it = m_timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& work : due)
        work();
}

void NetworkThread::Run() {
    // Indications and completions run at DISPATCH_LEVEL; the thread never waits on anything but
    // its own epoll descriptor.
    IrqlScope irql(DISPATCH_LEVEL);
    epoll_event events[kEventsPerWait];
    for (;;) {
        timespec left;
        int count = PreciseEpollWait(m_epoll, events, kEventsPerWait, NextTimeout(&left));
        m_turns.fetch_add(1, std::memory_order_relaxed);
        if (count < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count; ++i) {
            std::uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                std::uint64_t value;
                (void)::read(m_wakeEvent, &value, sizeof value);
                continue;
            }
            std::shared_ptr<Watcher> watcher;
            {
                std::lock_guard guard(m_lock);
                auto found = m_watchers.find(id);
                if (found != m_watchers.end())
                    watcher = found->second.lock();
            }
            if (watcher)
                watcher->OnReady(id, events[i].events);
        }
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard guard(m_lock);
            if (m_stopping)
                break;
            posted.swap(m_posted);
        }
        for (auto& work : posted)
            work();
        RunDue();
    }
}

} // namespace vsp::tdi
