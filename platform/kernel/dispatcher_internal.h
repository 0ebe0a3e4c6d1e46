#pragma once
// Inside the dispatcher: the locks of dispatcher objects and the wake-up of waiters. Only the
// kernel model includes this; driver code sees dispatcher.h.
//
// Locking: every dispatcher object's SignalState and wait list, a mutex's owner, a thread's
// priority and ExitStatus change only under the object's lock, ObjectLock(object). The locks
// sit in a table of their own, chosen by the object's address, never in the object: a woken
// waiter may end an object's life (an event on its stack) while its waker still holds the
// lock. Threads that signal and wait on different objects thus rarely meet on one lock.
//
// A wait on several objects holds the locks of all of them (taken in table order), and so
// does whoever signals an object that such a wait is queued on (ObjectGuard finds them), so
// that a WaitAll sees its objects' states at one moment and a satisfied wait leaves every
// list at once. A waiting thread sleeps at its thread object's gate (thread_gate.h), without
// any lock; whoever signals an object satisfies the waiters itself (under the lock) and wakes
// them, so an auto-reset object releases exactly one waiter and a pulse releases every waiter
// that was there at the moment of the pulse.
//
// A thread's list of owned mutexes is its own: only the thread changes it, or the waker that
// gives it a mutex while it sleeps in the wait. A set timer's place in the timer queue is
// guarded by the queue's lock (scheduler.h). Lock order: the timer queue's lock, then object
// locks (in table order), then the DPC queue's lock.

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vsp {

// The lock of an object's state, for a look or a change that makes nothing signalled (a
// reset, a read). A change that may release waiters takes an ObjectGuard instead.
std::mutex& ObjectLock(const DISPATCHER_HEADER* object);

// Holds an object's lock and the locks of every object that a wait queued on it waits on as
// well, so that WakeWaiters may satisfy any of them.
class ObjectGuard {
public:
    explicit ObjectGuard(DISPATCHER_HEADER* object);
    ~ObjectGuard() { Unlock(); }
    ObjectGuard(const ObjectGuard&) = delete;
    ObjectGuard& operator=(const ObjectGuard&) = delete;

    // Satisfies, in arrival order, the waiters that the object's current state lets go, and
    // wakes them. Called once the object was made signalled. A woken waiter returns without
    // a lock and may end the object's life (an event on its stack), so the caller touches the
    // object no more after this call.
    void WakeWaiters();
    void Unlock();

private:
    DISPATCHER_HEADER* m_object;
    std::uint64_t m_held = 0; // the table's locks held, one bit each
};

// Returns once every object lock held at the call was released: whoever was opening a gate
// under one has finished. A thread calls it after it signalled its end, before its thread
// object's memory may go.
void PassAllObjectLocks();

// Initialises the header of a dispatcher object (no waiters).
void InitializeDispatcherHeader(DISPATCHER_HEADER* header, DispatcherObjectType type,
                                LONG signalState);

// A wait deadline on the machine clock, as the real instant a condition variable waits for.
// Absent: wait for ever.
using RealDeadline = std::optional<std::chrono::steady_clock::time_point>;
// Converts a platform time-out (NULL for ever, negative relative, positive absolute) into a
// real deadline; the conversion saturates instead of overflowing.
RealDeadline RealDeadlineOf(const LARGE_INTEGER* timeout);

} // namespace vsp
