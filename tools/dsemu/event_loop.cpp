/*
 * Runs one thread that polls the watched descriptors plus a self-pipe. Each round it runs posted
 * tasks, then ready handlers, then due timers. Other threads reach it only through Post, Run and
 * Stop. These share m_tasks and the two flags under m_taskMutex, and write a byte into the pipe to
 * cut poll short. Watched descriptors and timers have no lock, so Watch, SetEvents, Unwatch, After
 * and Cancel belong on the loop thread.
 */
#include "tools/dsemu/event_loop.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace dsemu {

// Non-blocking, so Wake never stalls on a full pipe and the drain in Loop stops once the pipe is
// empty; if pipe2 fails both ends stay -1 and Start refuses.
EventLoop::EventLoop() {
    int descriptors[2];
    if (::pipe2(descriptors, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = descriptors[0];
        m_wakeWrite = descriptors[1];
    }
}

EventLoop::~EventLoop() {
    Stop();
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

bool EventLoop::Start() {
    if (m_wakeRead < 0)
        return false;
    {
        std::lock_guard lock(m_taskMutex);
        if (m_running)
            return true;
        // Set before the thread exists, so Post from another thread already queues; such tasks run
        // in the first round.
        m_running = true;
        m_stopping = false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void EventLoop::Stop() {
    {
        std::lock_guard lock(m_taskMutex);
        if (!m_running)
            return;
        // From here on Post drops new tasks and Run executes its task on the caller's thread.
        m_stopping = true;
    }
    // poll may be sleeping for up to a second; the wake byte makes the loop see m_stopping at
    // once.
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    // The thread is gone: what it watched and armed belongs to nobody now.
    m_watched.clear();
    m_timers.clear();
    std::lock_guard lock(m_taskMutex);
    m_running = false;
    m_tasks.clear();
}

void EventLoop::Watch(int descriptor, short events, ReadyHandler handler) {
    m_watched[descriptor] = Watched{events, std::move(handler)};
}

void EventLoop::SetEvents(int descriptor, short events) {
    auto found = m_watched.find(descriptor);
    if (found != m_watched.end())
        found->second.events = events;
}

void EventLoop::Unwatch(int descriptor) {
    m_watched.erase(descriptor);
}

EventLoop::TimerId EventLoop::After(std::chrono::milliseconds delay, Task task) {
    TimerId id = m_nextTimer++;
    // A multimap keeps equal deadlines in arrival order, so two timers armed for the same instant
    // fire as armed.
    m_timers.emplace(std::chrono::steady_clock::now() + delay, std::make_pair(id, std::move(task)));
    return id;
}

void EventLoop::Cancel(TimerId timer) {
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.first == timer) {
            m_timers.erase(it);
            return;
        }
    }
}

void EventLoop::Post(Task task) {
    {
        std::lock_guard lock(m_taskMutex);
        if (!m_running || m_stopping)
            return;
        m_tasks.push_back(std::move(task));
    }
    Wake();
}

bool EventLoop::Run(const Task& task, std::chrono::milliseconds limit) {
    bool running;
    {
        std::lock_guard lock(m_taskMutex);
        running = m_running && !m_stopping;
    }
    if (!running || OnLoopThread()) {
        task();
        return true;
    }
    // The task refers to the caller's stack: once the caller has given up it must not run,
    // and once it runs the caller waits for its end.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable changed;
        enum class Stage { Queued, Running, Finished, Abandoned } stage = Stage::Queued;
    };
    // Shared so the handoff outlives this frame when Run gives up and the queued task is dequeued
    // later.
    auto handoff = std::make_shared<Handoff>();
    Post([task, handoff] {
        {
            std::lock_guard lock(handoff->mutex);
            if (handoff->stage == Handoff::Stage::Abandoned)
                return;
            handoff->stage = Handoff::Stage::Running;
        }
        task();
        {
            std::lock_guard lock(handoff->mutex);
            handoff->stage = Handoff::Stage::Finished;
        }
        handoff->changed.notify_all();
    });
    std::unique_lock lock(handoff->mutex);
    if (handoff->changed.wait_for(lock, limit,
                                  [&] { return handoff->stage == Handoff::Stage::Finished; }))
        return true;
    // Still queued at the limit: the task is marked abandoned and skipped when dequeued; a task
    // Post dropped because the loop was stopping also stays Queued and ends here.
    if (handoff->stage == Handoff::Stage::Queued) {
        handoff->stage = Handoff::Stage::Abandoned;
        return false;
    }
    // Already running: wait past the limit, since the task may still touch the caller's stack.
    handoff->changed.wait(lock, [&] { return handoff->stage == Handoff::Stage::Finished; });
    return true;
}

void EventLoop::Wake() {
    char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

int EventLoop::PollTimeoutMilliseconds() const {
    if (m_timers.empty())
        return 1000;
    // Rounded up, so a deadline 0.3 ms away waits 1 ms instead of spinning at 0; past deadlines
    // clamp to 0, and one 2500 ms off is waited for in steps of at most 1000.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_timers.begin()->first -
                                                             std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1000));
}

void EventLoop::RunDueTimers() {
    auto now = std::chrono::steady_clock::now();
    // Bounded: timers armed by a timer task for "now" run in the next round, not this one.
    std::vector<Task> due;
    while (!m_timers.empty() && m_timers.begin()->first <= now) {
        due.push_back(std::move(m_timers.begin()->second.second));
        m_timers.erase(m_timers.begin());
    }
    for (Task& task : due)
        task();
}

void EventLoop::Loop() {
    std::vector<pollfd> descriptors;
    for (;;) {
        descriptors.clear();
        descriptors.push_back(pollfd{m_wakeRead, POLLIN, 0});
        for (const auto& [descriptor, watched] : m_watched)
            descriptors.push_back(pollfd{descriptor, watched.events, 0});
        // A failed poll (-1) skips the dispatch below but still runs tasks and timers.
        int ready = ::poll(descriptors.data(), descriptors.size(), PollTimeoutMilliseconds());

        std::deque<Task> tasks;
        {
            std::lock_guard lock(m_taskMutex);
            // Checked after poll, so Stop's wake-up ends the loop without running the tasks queued
            // behind it.
            if (m_stopping)
                return;
            // Taken under the lock and run outside it, so a task may Post without deadlocking.
            tasks.swap(m_tasks);
        }
        if (ready > 0 && (descriptors[0].revents & POLLIN)) {
            char drain[64];
            // Emptied fully, so many wake-ups collapse into one round.
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        for (Task& task : tasks)
            task();
        if (ready > 0) {
            for (std::size_t i = 1; i < descriptors.size(); ++i) {
                if (descriptors[i].revents == 0)
                    continue;
                // A handler may have unwatched this descriptor (or another) meanwhile.
                auto found = m_watched.find(descriptors[i].fd);
                if (found == m_watched.end())
                    continue;
                // A copy: the handler may Unwatch its own descriptor, which would destroy the
                // stored function while it runs.
                ReadyHandler handler = found->second.handler;
                handler(descriptors[i].revents);
            }
        }
        RunDueTimers();
    }
}

} // namespace dsemu
