/*
 * Backs the port core's platform calls with host facilities for tests. CoreAllocate and CoreFree
 * keep process-wide atomic counts of live blocks and of every allocation attempt, and
 * FailCoreAllocationAfter turns an offset into the absolute attempt number that will get null.
 * Each HostTimer forwards Start, Cancel and its own destruction to a single TimerThread. That
 * thread keeps a list of timer and due-time entries under one mutex and runs the earliest due
 * expiry with the mutex released. Drain, called from the timer's destructor, removes the timer's
 * entry and waits until that timer's expiry is not running, so no client callback runs on a
 * destroyed timer.
 */
#include "tests/portcore/fake_binding.h"

#include "driver/core/core_memory.h"
#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver/core/status_codes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace {

std::atomic<std::size_t> g_liveBlocks = 0;
std::atomic<std::uint64_t> g_allocations = 0;
// The absolute number of the allocation attempt that returns null; 0 means none.
std::atomic<std::uint64_t> g_failAt = 0;

class HostLock : public ICoreLock {
public:
    void Lock() override { m_mutex.lock(); }
    void Unlock() override { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

class HostSemaphore : public ICoreSemaphore {
public:
    void Signal() override {
        std::lock_guard guard(m_mutex);
        ++m_count;
        m_signalled.notify_one();
    }
    // Each Signal lets one Wait through. A timed wait that runs out returns false and leaves the
    // count unchanged; kWaitForever waits with no limit.
    bool Wait(std::uint32_t milliseconds) override {
        std::unique_lock guard(m_mutex);
        auto available = [this] { return m_count > 0; };
        if (milliseconds == kWaitForever)
            m_signalled.wait(guard, available);
        else if (!m_signalled.wait_for(guard, std::chrono::milliseconds(milliseconds), available))
            return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signalled;
    long m_count = 0; // guarded by m_mutex
};

class HostTimer;

// One thread runs every expiry, one at a time, like the machine's DPC thread.
class TimerThread {
public:
    // Built on first use, which starts the thread. The destructor at exit stops and joins the
    // thread, and pending entries never run.
    static TimerThread& Get() {
        static TimerThread thread;
        return thread;
    }
    ~TimerThread() {
        {
            std::lock_guard guard(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void Start(HostTimer* timer, std::uint32_t milliseconds);
    bool Cancel(HostTimer* timer);
    // Cancels and waits until a running expiry of the timer has returned.
    void Drain(HostTimer* timer);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        HostTimer* timer;
        Clock::time_point due;
    };

    TimerThread() : m_thread([this] { Run(); }) {}
    void Run();
    bool RemoveLocked(HostTimer* timer);

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    std::list<Pending> m_pending;
    // The timer whose Expire is running with the mutex released; Drain waits for this to change.
    HostTimer* m_running = nullptr;
    bool m_stop = false;
    std::thread m_thread;
};

class HostTimer : public ICoreTimer {
public:
    explicit HostTimer(ICoreTimerClient& client) : m_client(client) {}
    ~HostTimer() override { TimerThread::Get().Drain(this); }
    void Start(std::uint32_t milliseconds) override {
        TimerThread::Get().Start(this, milliseconds);
    }
    bool Cancel() override { return TimerThread::Get().Cancel(this); }
    void Expire() { m_client.OnTimerExpired(); }

private:
    ICoreTimerClient& m_client;
};

bool TimerThread::RemoveLocked(HostTimer* timer) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->timer == timer) {
            m_pending.erase(it);
            return true;
        }
    }
    return false;
}

// An earlier entry of the same timer is removed first, so a timer is pending at most once and a
// restart moves its due time. Example: Start(50) then Start(200) leaves one entry, due 200 ms
// after the second call.
void TimerThread::Start(HostTimer* timer, std::uint32_t milliseconds) {
    {
        std::lock_guard guard(m_mutex);
        RemoveLocked(timer);
        m_pending.push_back({timer, Clock::now() + std::chrono::milliseconds(milliseconds)});
    }
    m_changed.notify_all();
}

// True only if the entry was still pending; an expiry that is already running is not waited for.
bool TimerThread::Cancel(HostTimer* timer) {
    std::lock_guard guard(m_mutex);
    return RemoveLocked(timer);
}

void TimerThread::Drain(HostTimer* timer) {
    std::unique_lock guard(m_mutex);
    RemoveLocked(timer);
    m_changed.wait(guard, [&] { return m_running != timer; });
}

void TimerThread::Run() {
    std::unique_lock guard(m_mutex);
    while (!m_stop) {
        // A linear scan for the earliest due time. Because of the strict <, a tie goes to the
        // entry earlier in the list.
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (next == m_pending.end() || it->due < next->due)
                next = it;
        if (next == m_pending.end()) {
            m_changed.wait(guard);
            continue;
        }
        if (next->due > Clock::now()) {
            Clock::time_point due = next->due; // the entry may go while this thread waits
            m_changed.wait_until(guard, due);
            continue;
        }
        HostTimer* timer = next->timer;
        // The entry is erased before the mutex is released, so the callback can Start the same
        // timer again without its new entry being erased.
        m_pending.erase(next);
        m_running = timer;
        // Unlocked around Expire so the callback can Start or Cancel timers without deadlocking on
        // the non-recursive mutex.
        guard.unlock();
        timer->Expire();
        guard.lock();
        m_running = nullptr;
        m_changed.notify_all();
    }
}

} // namespace

void* CoreAllocate(std::size_t bytes) {
    // Failed attempts are counted too. Example: after 10 allocations, FailCoreAllocationAfter(1)
    // sets failAt to 11; attempt 11 returns null and attempt 12 succeeds again.
    std::uint64_t number = ++g_allocations;
    std::uint64_t failAt = g_failAt.load();
    if (failAt != 0 && number == failAt)
        return nullptr;
    // A zero-byte request gets one zeroed byte, so it still yields a non-null block that counts as
    // live.
    void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (block != nullptr)
        ++g_liveBlocks;
    return block;
}

void CoreFree(void* block) {
    if (block == nullptr)
        return;
    --g_liveBlocks;
    std::free(block);
}

std::unique_ptr<ICoreLock> CreateCoreLock() {
    return std::make_unique<HostLock>();
}
std::unique_ptr<ICoreSemaphore> CreateCoreSemaphore() {
    return std::make_unique<HostSemaphore>();
}
std::unique_ptr<ICoreTimer> CreateCoreTimer(ICoreTimerClient& client) {
    return std::make_unique<HostTimer>(client);
}
// Milliseconds of the steady clock truncated to 32 bits, so the value wraps.
std::uint32_t CoreTickCount() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
const PortStatusCodes& CoreStatusCodes() {
    return kNtStatusCodes;
}

namespace portcore_test {

std::size_t LiveCoreBlocks() {
    return g_liveBlocks.load();
}
std::uint64_t CoreAllocationCount() {
    return g_allocations.load();
}
void FailCoreAllocationAfter(std::uint64_t n) {
    g_failAt = n == 0 ? 0 : g_allocations.load() + n;
}

} // namespace portcore_test
