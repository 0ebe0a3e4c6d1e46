#pragma once
// The emulator's one thread: a poll loop over its sockets and its pseudo-terminal, with timers
// and a queue of tasks that other threads post. Sockets are touched only on this thread, so
// the protocol code needs no locks of its own for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace dsemu {

class EventLoop {
public:
    using Task = std::function<void()>;
    using ReadyHandler = std::function<void(short readyEvents)>;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts the thread; Stop ends it and joins it (tasks still queued are dropped).
    bool Start();
    void Stop();
    bool OnLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Loop thread only. A descriptor is watched for the poll events given (POLLIN, POLLOUT).
    void Watch(int descriptor, short events, ReadyHandler handler);
    void SetEvents(int descriptor, short events);
    void Unwatch(int descriptor);
    TimerId After(std::chrono::milliseconds delay, Task task);
    void Cancel(TimerId timer);

    // Any thread. Post queues a task; Run executes one on the loop and waits for it (a task not
    // begun within the limit is dropped and Run returns false), or runs it at once when called
    // on the loop thread or when the loop is not running.
    void Post(Task task);
    bool Run(const Task& task, std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    struct Watched {
        short events = 0;
        ReadyHandler handler;
    };
    void Loop();
    void Wake();
    void RunDueTimers();
    int PollTimeoutMilliseconds() const;

    // Watched descriptors and timers: loop thread only.
    std::map<int, Watched> m_watched;
    std::multimap<std::chrono::steady_clock::time_point, std::pair<TimerId, Task>> m_timers;
    TimerId m_nextTimer = 1;

    // Posted tasks: any thread appends under m_taskMutex, the loop takes them.
    std::mutex m_taskMutex;
    std::deque<Task> m_tasks;
    bool m_running = false;  // under m_taskMutex
    bool m_stopping = false; // under m_taskMutex

    int m_wakeRead = -1; // self-pipe: a byte written wakes poll()
    int m_wakeWrite = -1;
    std::thread m_thread;
};

} // namespace dsemu
