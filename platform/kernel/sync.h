#pragma once
// Spin locks and fast mutexes (the interlocked operations come with platform/base).

#include "platform/base/interlocked.h"
#include "platform/kernel/types.h"

#include <atomic>

// A spin lock. The model keeps it as a word: 0 free, else the owner's thread id + 1, so that
// recursion and release by a non-owner are caught as kernel assertions; its top bit is set
// while a contended acquirer may be sleeping on it.
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

void KeInitializeSpinLock(KSPIN_LOCK* lock);
KIRQL KfAcquireSpinLock(KSPIN_LOCK* lock);              // raises to DISPATCH_LEVEL
void KfReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql); // back to oldIrql
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql);
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql);
void KefAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock);
void KefReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock);
inline void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) { KefAcquireSpinLockAtDpcLevel(lock); }
inline void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    KefReleaseSpinLockFromDpcLevel(lock);
}

// A fast mutex: raises to APC_LEVEL while held (the unsafe forms do not); not recursive.
struct FAST_MUTEX {
    LONG Count; // 1 free, 0 owned, below 0 owned with waiters
    PVOID Owner;
    ULONG Contention; // contended acquisitions; incremented atomically by the acquirers
    PVOID Internal; // unused by the model: contended acquirers sleep on Count itself
    ULONG OldIrql;
};
using PFAST_MUTEX = FAST_MUTEX*;

void ExInitializeFastMutex(FAST_MUTEX* mutex);
void ExAcquireFastMutex(FAST_MUTEX* mutex);
BOOLEAN ExTryToAcquireFastMutex(FAST_MUTEX* mutex);
void ExReleaseFastMutex(FAST_MUTEX* mutex);
void ExAcquireFastMutexUnsafe(FAST_MUTEX* mutex);
void ExReleaseFastMutexUnsafe(FAST_MUTEX* mutex);
// The unsafe acquire's try: takes the mutex only when it is free, at the caller's IRQL (a
// thread at PASSIVE_LEVEL stays there, so that it may go on calling what needs that level).
BOOLEAN ExTryToAcquireFastMutexUnsafe(FAST_MUTEX* mutex);
