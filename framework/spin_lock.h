#pragma once
// CSpinLock and CFastMutex: the kernel's two lock kinds as objects.

#include "framework/object.h"
#include "framework/ruxen_namespace.h"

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
    void ReleaseUnsafe() { ExReleaseFastMutexUnsafe(&m_mutex); }
    operator FAST_MUTEX*() { return &m_mutex; }

private:
    FAST_MUTEX m_mutex;
};

RUXEN_END_NAMESPACE
