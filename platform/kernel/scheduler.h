#pragma once
// The machine's two kernel threads: the DPC thread runs queued DPCs in order at
// DISPATCH_LEVEL; the timer thread signals expired timers and queues their DPCs.

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/host_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vsp {

class Clock;

class DpcQueue {
public:
    DpcQueue();  // starts the DPC thread
    ~DpcQueue(); // stops it
    DpcQueue(const DpcQueue&) = delete;
    DpcQueue& operator=(const DpcQueue&) = delete;
    // Runs what is queued, then ends the thread; later inserts are refused.
    void Stop();

    // KeInsertQueueDpc: FALSE when the DPC is queued already or the queue has stopped.
    bool Insert(KDPC* dpc, PVOID systemArgument1, PVOID systemArgument2);
    // KeRemoveQueueDpc: TRUE when the DPC was queued (it will not run for that insert).
    bool Remove(KDPC* dpc);
    // KeFlushQueuedDpcs: returns when every DPC queued before the call has run or was removed.
    void Flush();

private:
    void Run();

    // Guards m_queue (through each KDPC's DpcListEntry and Inserted), m_stopping, m_drained
    // and every flush marker's done flag. Taken by any thread that queues or removes a DPC, by the
    // DPC thread to take the next one; never held while a DPC runs. The timer thread takes it while
    // holding the timer queue's lock.
    std::mutex m_lock;
    std::condition_variable m_work;    // the DPC thread waits here for work or the stop
    std::condition_variable m_flushed; // flushers wait here for their marker or the drain
    LIST_ENTRY m_queue;
    bool m_stopping = false;
    bool m_drained = false; // the thread has run everything and ended its loop
    HostThread m_thread;    // joined by Stop
};

class TimerQueue {
public:
    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;
    // Ends the thread; timers still set never fire.
    void Stop();

    // KeSetTimerEx: TRUE when the timer was set already. A due time that has passed
    // expires the timer at once, in the caller's context.
    bool Set(KTIMER* timer, LARGE_INTEGER dueTime, LONG period, KDPC* dpc);
    // KeCancelTimer: TRUE when the timer was set. Once it returns, the timer queues no DPC.
    bool Cancel(KTIMER* timer);

private:
    void Run();
    void InsertLocked(KTIMER* timer);
    void ExpireLocked(KTIMER* timer, std::int64_t now);
    // m_lock, taken by a caller of Set or Cancel (counted while it queues for the lock).
    std::unique_lock<std::mutex> LockForCaller();

    Clock& m_clock;
    DpcQueue& m_dpcs;
    // Guards the set timers in order of due time (KTIMER::TimerListEntry), each timer's
    // Inserted, DueTime, Dpc and Period, and m_stopping; m_changed (with it) wakes the timer
    // thread when the earliest due time or the stop flag changes. A timer's signal state is
    // its object lock's (dispatcher_internal.h), taken inside this one.
    std::mutex m_lock;
    std::condition_variable m_changed;
    LIST_ENTRY m_timers;
    bool m_stopping = false;
    // The due time the timer thread sleeps until (kSleepsForever with no timer set): only a
    // timer due earlier needs to wake it, so that drivers that set and cancel timers on every
    // request do not wake it each time. Guarded by m_lock like the list.
    static constexpr std::int64_t kSleepsForever = INT64_MAX;
    std::int64_t m_sleepsUntil = kSleepsForever;
    // A periodic timer whose period is shorter than a turn of the timer thread's loop (a fast
    // clock, a busy machine) is due again at once, and the loop would never let go of m_lock:
    // callers queued for it are counted, and the thread then waits (m_yielding) until one of
    // them was served (m_served, under m_lock).
    std::atomic<int> m_queuedCallers{0};
    std::uint64_t m_served = 0;
    bool m_yielding = false;
    HostThread m_thread; // joined by Stop
};

} // namespace vsp
