#pragma once
// Inside the dispatcher: the machine-wide dispatcher lock and the wake-up of waiters. Only the
// kernel model includes this; driver code sees dispatcher.h.
//
// Locking: every dispatcher object's SignalState, Inserted flag and wait list, every timer's
// place in the timer queue, a mutex's owner and each thread's list of owned mutexes change
// only under DispatcherLock(). A waiting thread sleeps at its thread object's gate
// (thread_gate.h), without this lock; whoever signals an object satisfies the waiters itself
// (under the lock) and wakes them, so an auto-reset object releases exactly one waiter and a pulse
// releases every waiter that was there at the moment of the pulse. Lock order: the
// dispatcher lock may be held while the DPC queue's lock is taken (a timer queues its DPC),
// never the other way round.

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace vsp {

std::mutex& DispatcherLock();

// Initialises the header of a dispatcher object (no waiters).
void InitializeDispatcherHeader(DISPATCHER_HEADER* header, DispatcherObjectType type,
                                LONG signalState);

// Satisfies, in arrival order, the waiters that the object's current state lets go, and wakes
// them. The caller holds the dispatcher lock and has just made the object signalled. A woken
// waiter returns without the lock and may end the object's life (an event on its stack), so
// the caller touches the object no more after this call.
void WakeWaitersLocked(DISPATCHER_HEADER* object);

// A wait deadline on the machine clock, as the real instant a condition variable waits for.
// Absent: wait for ever.
using RealDeadline = std::optional<std::chrono::steady_clock::time_point>;
// Converts a platform time-out (NULL for ever, negative relative, positive absolute) into a
// real deadline; the conversion saturates instead of overflowing.
RealDeadline RealDeadlineOf(const LARGE_INTEGER* timeout);

} // namespace vsp
