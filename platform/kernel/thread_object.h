#pragma once
// The model's thread object, and the bookkeeping of system threads at machine shutdown. Only
// the kernel model includes this; driver code sees the opaque KTHREAD of thread.h.

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/thread_gate.h"

#include <string>
#include <vector>

// A thread object: a dispatcher object signalled when the thread ends. Threads that the
// kernel did not create (test threads, user-mode threads of the machine) get one on their
// first KeGetCurrentThread; those are not registered with the object manager.
//
// Lifetime: the memory is shared by two owners, counted in Lifetime: the object manager's
// record (released by the type's delete routine) and the running thread (released when it
// ends), so that a thread that is still running after its last handle went keeps a valid
// object, and a waiter holding a reference keeps it after the thread ended.
struct KTHREAD {
    DISPATCHER_HEADER Header;
    // Mutexes the thread owns (KMUTANT::MutantListEntry): changed by the thread, or by the
    // waker that gives it a mutex while it waits.
    LIST_ENTRY MutantListHead;
    // Priority as KeSetPriorityThread stored it; the thread object's lock.
    KPRIORITY Priority;
    // Written once by the thread itself before it signals its end.
    NTSTATUS ExitStatus;
    // The model's number of the host thread (the spin-lock owner word is this + 1).
    ULONG_PTR ThreadNumber;
    BOOLEAN SystemThread;
    volatile LONG Lifetime;
    // Where the thread sleeps in a wait. Opened under an object's lock by whoever satisfies
    // the wait; once the thread signalled its end it passes every object lock, so an opening
    // still under way is over before the memory can go.
    vsp::ThreadGate WaitGate;
};

namespace vsp {

// The model's number of the calling host thread: unique in the process, never 0.
ULONG_PTR CurrentThreadNumber();

// Drops one owner of a thread object's memory; the last frees it.
void ReleaseThreadObject(KTHREAD* thread);

// Called by the machine at shutdown, after drivers were stopped: waits a bounded time for
// system threads that are still running, joins every thread that ended, and reports (one line
// each) those still running; these are detached and no longer touch the machine when they end.
std::vector<std::string> StopSystemThreads();

} // namespace vsp
