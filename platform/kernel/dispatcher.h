#pragma once
// Dispatcher objects (events, semaphores, mutexes, timers, threads), waits, DPCs and kernel
// timers. Time-outs are LARGE_INTEGERs in 100-ns units of the machine clock: negative relative,
// positive absolute (system time), NULL for ever, zero to test without waiting.

#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

// Common head of every waitable object. The wait list links the wait blocks of threads that
// wait on the object; all of it is guarded by the object's lock (one of a table of locks
// chosen by the object's address, inside the kernel model).
struct DISPATCHER_HEADER {
    UCHAR Type; // one of the DispatcherObjectType values
    UCHAR Absolute;
    UCHAR Size;
    UCHAR Inserted;
    LONG SignalState;
    LIST_ENTRY WaitListHead;
};

enum DispatcherObjectType : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    MutantObject = 2,
    SemaphoreObject = 5,
    ThreadObject = 6,
    TimerNotificationObject = 8,
    TimerSynchronizationObject = 9,
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

struct KSEMAPHORE {
    DISPATCHER_HEADER Header;
    LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;

struct KMUTANT {
    DISPATCHER_HEADER Header; // SignalState 1 free, <= 0 owned (recursion depth)
    LIST_ENTRY MutantListEntry;
    PVOID OwnerThread;
    BOOLEAN Abandoned;
};
using KMUTEX = KMUTANT;
using PKMUTANT = KMUTANT*;
using PKMUTEX = KMUTANT*;

struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* dpc, PVOID deferredContext, PVOID systemArgument1,
                                    PVOID systemArgument2);

// A deferred procedure call: queued at most once; runs on the machine's DPC thread at
// DISPATCH_LEVEL.
struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    USHORT Number;
    LIST_ENTRY DpcListEntry; // in the DPC queue while Inserted
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile LONG Inserted;
};
using PKDPC = KDPC*;

// A kernel timer: signalled at its due time; queues its DPC then; periodic when Period > 0
// (milliseconds).
struct KTIMER {
    DISPATCHER_HEADER Header;
    ULONGLONG DueTime;        // absolute machine time in 100-ns units while inserted
    LIST_ENTRY TimerListEntry; // in the timer queue while Header.Inserted
    KDPC* Dpc;
    LONG Period;
};
using PKTIMER = KTIMER*;

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(KEVENT* event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(KEVENT* event);
void KeClearEvent(KEVENT* event);
LONG KeReadStateEvent(KEVENT* event);

void KeInitializeSemaphore(KSEMAPHORE* semaphore, LONG count, LONG limit);
// Raises the count by adjustment; beyond the limit it is a kernel assertion, as the platform's
// STATUS_SEMAPHORE_LIMIT_EXCEEDED exception would be.
LONG KeReleaseSemaphore(KSEMAPHORE* semaphore, KPRIORITY increment, LONG adjustment,
                        BOOLEAN wait);
LONG KeReadStateSemaphore(KSEMAPHORE* semaphore);

void KeInitializeMutex(KMUTEX* mutex, ULONG level);
LONG KeReleaseMutex(KMUTEX* mutex, BOOLEAN wait);
LONG KeReadStateMutant(KMUTANT* mutant);
inline LONG KeReadStateMutex(KMUTEX* mutex) { return KeReadStateMutant(mutex); }

void KeInitializeTimer(KTIMER* timer);
void KeInitializeTimerEx(KTIMER* timer, TIMER_TYPE type);
BOOLEAN KeSetTimer(KTIMER* timer, LARGE_INTEGER dueTime, KDPC* dpc);
BOOLEAN KeSetTimerEx(KTIMER* timer, LARGE_INTEGER dueTime, LONG period, KDPC* dpc);
BOOLEAN KeCancelTimer(KTIMER* timer);
BOOLEAN KeReadStateTimer(KTIMER* timer);

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context);
BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID systemArgument1, PVOID systemArgument2);
BOOLEAN KeRemoveQueueDpc(KDPC* dpc);
// Waits until every DPC queued before the call has run (used before freeing what a DPC uses).
void KeFlushQueuedDpcs();

// Waits. Object is any dispatcher object (or a thread object). At DISPATCH_LEVEL only a zero
// time-out is allowed; anything else is a kernel assertion.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, LARGE_INTEGER* timeout);
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  LARGE_INTEGER* timeout, PVOID waitBlockArray);
inline NTSTATUS KeWaitForMutexObject(KMUTEX* mutex, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                                     BOOLEAN alertable, LARGE_INTEGER* timeout) {
    return KeWaitForSingleObject(mutex, reason, mode, alertable, timeout);
}
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, LARGE_INTEGER* interval);

// Time: system time in 100-ns units since 1601 as the platform counts, from the machine clock.
void KeQuerySystemTime(LARGE_INTEGER* currentTime);
void KeQueryTickCount(LARGE_INTEGER* tickCount);
ULONG KeQueryTimeIncrement(); // 100-ns units per tick
ULONGLONG KeQueryInterruptTime();
