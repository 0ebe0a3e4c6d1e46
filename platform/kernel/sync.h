#pragma once
// Spin locks, fast mutexes and interlocked operations.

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

// Interlocked operations on 32-bit and pointer-sized values.
inline LONG InterlockedIncrement(volatile LONG* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
template <typename T> inline T* InterlockedExchangePointer(T* volatile* target, T* value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
template <typename T>
inline T* InterlockedCompareExchangePointer(T* volatile* target, T* exchange, T* comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
