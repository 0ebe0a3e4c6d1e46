// The DPC thread and the timer thread of the machine.

#include "platform/kernel/scheduler.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"

namespace vsp {

namespace {

// The routine of the marker that KeFlushQueuedDpcs queues; the DPC thread recognises it and
// never calls it.
void FlushMarkerRoutine(KDPC*, PVOID, PVOID, PVOID) {}

constexpr std::int64_t kUnitsPerMillisecond = 10000;

} // namespace

DpcQueue::DpcQueue() {
    InitializeListHead(&m_queue);
    m_thread = HostThread(kSystemStackBytes, [this] { Run(); });
}

DpcQueue::~DpcQueue() {
    Stop();
}

void DpcQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.Joinable())
        m_thread.Join();
}

bool DpcQueue::Insert(KDPC* dpc, PVOID systemArgument1, PVOID systemArgument2) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping || dpc->Inserted)
            return false;
        dpc->SystemArgument1 = systemArgument1;
        dpc->SystemArgument2 = systemArgument2;
        dpc->Inserted = 1;
        InsertTailList(&m_queue, &dpc->DpcListEntry);
    }
    m_work.notify_one();
    return true;
}

bool DpcQueue::Remove(KDPC* dpc) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!dpc->Inserted)
        return false;
    RemoveEntryList(&dpc->DpcListEntry);
    dpc->Inserted = 0;
    return true;
}

void DpcQueue::Flush() {
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() < DISPATCH_LEVEL, "KeFlushQueuedDpcs at DISPATCH_LEVEL");
    // A marker queued behind everything queued so far: the queue runs in order, so when the
    // DPC thread reaches the marker every earlier DPC has run (or was removed).
    bool done = false;
    KDPC marker{};
    marker.DeferredRoutine = FlushMarkerRoutine;
    marker.DeferredContext = &done;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stopping) {
        // Stop runs everything queued before it ends the thread; wait for that instead.
        m_flushed.wait(lock, [this] { return m_drained; });
        return;
    }
    marker.Inserted = 1;
    InsertTailList(&m_queue, &marker.DpcListEntry);
    m_work.notify_one();
    m_flushed.wait(lock, [&] { return done; });
}

void DpcQueue::Run() {
    IrqlScope dispatchLevel(DISPATCH_LEVEL);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || !IsListEmpty(&m_queue); });
        if (IsListEmpty(&m_queue)) {
            // Stopping, and everything queued has run.
            m_drained = true;
            m_flushed.notify_all();
            return;
        }
        KDPC* dpc = CONTAINING_RECORD(RemoveHeadList(&m_queue), KDPC, DpcListEntry);
        dpc->Inserted = 0;
        if (dpc->DeferredRoutine == FlushMarkerRoutine) {
            *static_cast<bool*>(dpc->DeferredContext) = true;
            m_flushed.notify_all();
            continue;
        }
        // The DPC may be queued again (even freed, once its owner flushed) as soon as the lock
        // goes, so the call uses copies.
        PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
        PVOID context = dpc->DeferredContext;
        PVOID argument1 = dpc->SystemArgument1;
        PVOID argument2 = dpc->SystemArgument2;
        lock.unlock();
        routine(dpc, context, argument1, argument2);
        VSP_KERNEL_ASSERT(KeGetCurrentIrql() == DISPATCH_LEVEL,
                          "a DPC routine returned at an IRQL other than DISPATCH_LEVEL");
        lock.lock();
    }
}

TimerQueue::TimerQueue() : m_clock(Kernel::Get().GetClock()), m_dpcs(Kernel::Get().Dpcs()) {
    InitializeListHead(&m_timers);
    m_thread = HostThread(kSystemStackBytes, [this] { Run(); });
}

TimerQueue::~TimerQueue() {
    Stop();
}

void TimerQueue::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.Joinable())
        m_thread.Join();
}

bool TimerQueue::Set(KTIMER* timer, LARGE_INTEGER dueTime, LONG period, KDPC* dpc) {
    VSP_KERNEL_ASSERT(period >= 0, "KeSetTimerEx with a negative period");
    std::int64_t due = m_clock.DeadlineOf(dueTime);
    std::int64_t now = m_clock.Now();
    std::unique_lock<std::mutex> guard = LockForCaller();
    bool wasSet = timer->Header.Inserted != 0;
    if (wasSet) {
        RemoveEntryList(&timer->TimerListEntry);
        timer->Header.Inserted = 0;
    }
    {
        std::lock_guard<std::mutex> state(ObjectLock(&timer->Header));
        timer->Header.SignalState = 0;
    }
    timer->Dpc = dpc;
    timer->Period = period;
    timer->DueTime = static_cast<ULONGLONG>(due > 0 ? due : 0);
    if (due <= now)
        ExpireLocked(timer, now);
    else
        InsertLocked(timer);
    return wasSet;
}

bool TimerQueue::Cancel(KTIMER* timer) {
    std::unique_lock<std::mutex> guard = LockForCaller();
    if (!timer->Header.Inserted)
        return false;
    RemoveEntryList(&timer->TimerListEntry);
    timer->Header.Inserted = 0;
    return true;
}

std::unique_lock<std::mutex> TimerQueue::LockForCaller() {
    m_queuedCallers.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_lock);
    m_queuedCallers.fetch_sub(1, std::memory_order_relaxed);
    m_served++;
    if (m_yielding)
        m_changed.notify_one();
    return lock;
}

void TimerQueue::InsertLocked(KTIMER* timer) {
    // The walk starts at the latest timer: a timer set now for a fixed span (an idle or a read
    // time-out, re-armed on every packet of every port) is usually due last, so this stays
    // short however many timers are set.
    LIST_ENTRY* previous = m_timers.Blink;
    while (previous != &m_timers &&
           CONTAINING_RECORD(previous, KTIMER, TimerListEntry)->DueTime > timer->DueTime)
        previous = previous->Blink;
    // After `previous`, that is, behind every timer due at the same time or earlier.
    InsertHeadList(previous, &timer->TimerListEntry);
    timer->Header.Inserted = 1;
    if (m_timers.Flink == &timer->TimerListEntry &&
        static_cast<std::int64_t>(timer->DueTime) < m_sleepsUntil)
        m_changed.notify_one();
}

// The timer is out of the queue. Signals it, queues its DPC (still under the queue's lock, so
// that a KeCancelTimer that follows cannot be overtaken by this DPC) and sets a periodic timer
// again, all under the timer's object lock, so that no wait sees it signalled before that is
// done. A periodic timer that fell behind (a fast clock, a busy machine) skips the periods it
// missed instead of firing them in a burst. The waiters go last: once woken, one may end the
// life of a timer on its stack.
void TimerQueue::ExpireLocked(KTIMER* timer, std::int64_t now) {
    ObjectGuard guard(&timer->Header);
    timer->Header.SignalState = 1;
    if (timer->Dpc != nullptr) {
        LARGE_INTEGER systemTime;
        systemTime.QuadPart = m_clock.SystemTimeAt(static_cast<std::int64_t>(timer->DueTime));
        m_dpcs.Insert(timer->Dpc,
                      reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(systemTime.u.LowPart)),
                      reinterpret_cast<PVOID>(
                          static_cast<ULONG_PTR>(static_cast<ULONG>(systemTime.u.HighPart))));
    }
    if (timer->Period > 0) {
        std::int64_t period = timer->Period * kUnitsPerMillisecond;
        std::int64_t next = static_cast<std::int64_t>(timer->DueTime) + period;
        if (next <= now)
            next = now + period;
        timer->DueTime = static_cast<ULONGLONG>(next);
        InsertLocked(timer);
    }
    guard.WakeWaiters();
}

void TimerQueue::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        if (IsListEmpty(&m_timers)) {
            m_sleepsUntil = kSleepsForever;
            m_changed.wait(lock);
            continue;
        }
        KTIMER* first = CONTAINING_RECORD(m_timers.Flink, KTIMER, TimerListEntry);
        std::int64_t now = m_clock.Now();
        auto due = static_cast<std::int64_t>(first->DueTime);
        if (due > now) {
            // A head that was cancelled meanwhile only makes it wake early and look again.
            m_sleepsUntil = due;
            m_changed.wait_until(lock, m_clock.RealDeadline(due));
            continue;
        }
        RemoveEntryList(&first->TimerListEntry);
        first->Header.Inserted = 0;
        ExpireLocked(first, now);
        if (m_queuedCallers.load(std::memory_order_relaxed) != 0) {
            std::uint64_t served = m_served;
            m_yielding = true;
            m_changed.wait(lock, [&] { return m_served != served || m_stopping; });
            m_yielding = false;
        }
    }
}

} // namespace vsp
