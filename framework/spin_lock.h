#pragma once
// CSpinLock and CFastMutex: the kernel's two lock kinds as objects, and scope guards for the
// spin locks (a CSpinLock, and the system's cancel spin lock).

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

#include <utility>

RUXEN_BEGIN_NAMESPACE

// A spin lock: Acquire raises to DISPATCH_LEVEL and returns the IRQL to go back to; the DPC forms
// are for callers already at DISPATCH_LEVEL. Not recursive.
class CSpinLock : public RuxenPoolAllocated {
public:
    CSpinLock() { KeInitializeSpinLock(&m_lock); }
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    KIRQL Acquire() { return KfAcquireSpinLock(&m_lock); }
    void Release(KIRQL oldIrql) { KfReleaseSpinLock(&m_lock, oldIrql); }
    void AcquireAtDpc() { KefAcquireSpinLockAtDpcLevel(&m_lock); }
    void ReleaseFromDpc() { KefReleaseSpinLockFromDpcLevel(&m_lock); }
    operator KSPIN_LOCK*() { return &m_lock; }

private:
    KSPIN_LOCK m_lock;
};

// Holds a spin lock (a CSpinLock, or a KSPIN_LOCK that a client hands over) for a scope.
// Release lets go early, where a completion or a call out must follow the unlock; the destructor
// then does nothing.
class CSpinLockGuard {
public:
    explicit CSpinLockGuard(CSpinLock& lock) : CSpinLockGuard(static_cast<KSPIN_LOCK*>(lock)) {}
    explicit CSpinLockGuard(KSPIN_LOCK* lock) : m_lock(lock), m_oldIrql(KfAcquireSpinLock(lock)) {}
    ~CSpinLockGuard() { Release(); }
    CSpinLockGuard(const CSpinLockGuard&) = delete;
    CSpinLockGuard& operator=(const CSpinLockGuard&) = delete;

    void Release() {
        if (m_lock != nullptr)
            KfReleaseSpinLock(std::exchange(m_lock, nullptr), m_oldIrql);
    }

private:
    KSPIN_LOCK* m_lock;
    KIRQL m_oldIrql;
};

// Holds the system's cancel spin lock for a scope, with the same early Release, and Acquire to
// take it again after a Release (a loop that completes or calls out between its steps). A cancel
// routine adopts the lock the system took before calling it.
class CCancelSpinLockGuard {
public:
    CCancelSpinLockGuard() { IoAcquireCancelSpinLock(&m_oldIrql); }
    struct AdoptFromCancelRoutine {};
    CCancelSpinLockGuard(AdoptFromCancelRoutine, IRP* irp) : m_oldIrql(irp->CancelIrql) {}
    ~CCancelSpinLockGuard() { Release(); }
    CCancelSpinLockGuard(const CCancelSpinLockGuard&) = delete;
    CCancelSpinLockGuard& operator=(const CCancelSpinLockGuard&) = delete;

    void Release() {
        if (std::exchange(m_held, false))
            IoReleaseCancelSpinLock(m_oldIrql);
    }
    void Acquire() {
        if (!std::exchange(m_held, true))
            IoAcquireCancelSpinLock(&m_oldIrql);
    }
    bool Held() const { return m_held; }

private:
    KIRQL m_oldIrql = PASSIVE_LEVEL;
    bool m_held = true;
};

// A fast mutex: Acquire raises to APC_LEVEL while it is held, the unsafe forms do not. Not
// recursive.
class CFastMutex : public RuxenPoolAllocated {
public:
    CFastMutex() { ExInitializeFastMutex(&m_mutex); }
    CFastMutex(const CFastMutex&) = delete;
    CFastMutex& operator=(const CFastMutex&) = delete;

    void Acquire() { ExAcquireFastMutex(&m_mutex); }
    BOOLEAN TryToAcquire() { return ExTryToAcquireFastMutex(&m_mutex); }
    void Release() { ExReleaseFastMutex(&m_mutex); }
    void AcquireUnsafe() { ExAcquireFastMutexUnsafe(&m_mutex); }
    BOOLEAN TryToAcquireUnsafe() { return ExTryToAcquireFastMutexUnsafe(&m_mutex); }
    void ReleaseUnsafe() { ExReleaseFastMutexUnsafe(&m_mutex); }
    operator FAST_MUTEX*() { return &m_mutex; }

private:
    FAST_MUTEX m_mutex;
};

// Holds a fast mutex in its unsafe form (the holder stays at its IRQL) until the scope ends;
// with AdoptAcquired, one the caller already took (TryToAcquireUnsafe).
class CFastMutexUnsafeGuard {
public:
    struct AdoptAcquired {};
    explicit CFastMutexUnsafeGuard(CFastMutex& mutex) : m_mutex(mutex) { m_mutex.AcquireUnsafe(); }
    CFastMutexUnsafeGuard(CFastMutex& mutex, AdoptAcquired) : m_mutex(mutex) {}
    ~CFastMutexUnsafeGuard() { m_mutex.ReleaseUnsafe(); }
    CFastMutexUnsafeGuard(const CFastMutexUnsafeGuard&) = delete;
    CFastMutexUnsafeGuard& operator=(const CFastMutexUnsafeGuard&) = delete;

private:
    CFastMutex& m_mutex;
};

RUXEN_END_NAMESPACE
