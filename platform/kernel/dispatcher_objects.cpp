// Events, semaphores and mutexes. Their state changes under the object's lock, and every
// change that makes an object signalled hands it to its waiters at once
// (dispatcher_internal.h).

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/thread_object.h"

using vsp::ObjectGuard;
using vsp::ObjectLock;

// The `wait` argument of the signalling routines (keep the dispatcher lock for a wait that
// follows at once) is an optimisation of the platform with no visible effect; the model
// ignores it.

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    vsp::InitializeDispatcherHeader(&event->Header,
                                    type == SynchronizationEvent ? EventSynchronizationObject
                                                                 : EventNotificationObject,
                                    state ? 1 : 0);
}

LONG KeSetEvent(KEVENT* event, KPRIORITY increment, BOOLEAN wait) {
    ObjectGuard guard(&event->Header);
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    guard.WakeWaiters();
    return previous;
}

LONG KeResetEvent(KEVENT* event) {
    std::lock_guard<std::mutex> guard(ObjectLock(&event->Header));
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

void KeClearEvent(KEVENT* event) {
    std::lock_guard<std::mutex> guard(ObjectLock(&event->Header));
    event->Header.SignalState = 0;
}

LONG KeReadStateEvent(KEVENT* event) {
    std::lock_guard<std::mutex> guard(ObjectLock(&event->Header));
    return event->Header.SignalState;
}

void KeInitializeSemaphore(KSEMAPHORE* semaphore, LONG count, LONG limit) {
    vsp::InitializeDispatcherHeader(&semaphore->Header, SemaphoreObject, count);
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(KSEMAPHORE* semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait) {
    ObjectGuard guard(&semaphore->Header);
    LONG previous = semaphore->Header.SignalState;
    // Computed in 64 bits, so that a count near the 32-bit limit cannot wrap past the check.
    long long raised = static_cast<long long>(previous) + adjustment;
    if (adjustment <= 0 || raised > semaphore->Limit) {
        guard.Unlock();
        VSP_KERNEL_ASSERT(adjustment > 0, "KeReleaseSemaphore with an adjustment below 1");
        VSP_KERNEL_ASSERT(false, "KeReleaseSemaphore beyond the semaphore's limit");
    }
    semaphore->Header.SignalState = static_cast<LONG>(raised);
    guard.WakeWaiters();
    return previous;
}

LONG KeReadStateSemaphore(KSEMAPHORE* semaphore) {
    std::lock_guard<std::mutex> guard(ObjectLock(&semaphore->Header));
    return semaphore->Header.SignalState;
}

void KeInitializeMutex(KMUTEX* mutex, ULONG level) {
    vsp::InitializeDispatcherHeader(&mutex->Header, MutantObject, 1);
    InitializeListHead(&mutex->MutantListEntry);
    mutex->OwnerThread = nullptr;
    mutex->Abandoned = FALSE;
}

LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN wait) {
    KTHREAD* self = KeGetCurrentThread();
    ObjectGuard guard(&mutex->Header);
    if (mutex->OwnerThread != self) {
        guard.Unlock();
        VSP_KERNEL_ASSERT(false, "KeReleaseMutex by a thread that does not own the mutex");
    }
    LONG previous = mutex->Header.SignalState;
    mutex->Header.SignalState++;
    if (mutex->Header.SignalState == 1) {
        RemoveEntryList(&mutex->MutantListEntry);
        InitializeListHead(&mutex->MutantListEntry);
        mutex->OwnerThread = nullptr;
        guard.WakeWaiters();
    }
    return previous;
}

LONG KeReadStateMutant(KMUTANT* mutant) {
    std::lock_guard<std::mutex> guard(ObjectLock(&mutant->Header));
    return mutant->Header.SignalState;
}
