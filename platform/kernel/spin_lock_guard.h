#pragma once
// Scope guards for the kernel model's spin locks, for the platform's own kernel code (its serial
// driver, the I/O manager): a spin lock taken at any IRQL, one taken by a caller already at
// DISPATCH_LEVEL, and the system's cancel spin lock. Release lets go early, where a completion
// or a call out must follow the unlock; the destructor then does nothing.

#include "platform/kernel/io.h"
#include "platform/kernel/sync.h"

#include <utility>

namespace vsp {

class SpinLockGuard {
public:
    explicit SpinLockGuard(KSPIN_LOCK& lock) : m_lock(&lock) {
        KeAcquireSpinLock(m_lock, &m_oldIrql);
    }
    ~SpinLockGuard() { Release(); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

    void Release() {
        if (m_lock != nullptr)
            KeReleaseSpinLock(std::exchange(m_lock, nullptr), m_oldIrql);
    }

private:
    KSPIN_LOCK* m_lock;
    KIRQL m_oldIrql = PASSIVE_LEVEL;
};

// For a caller at DISPATCH_LEVEL already, such as one holding the cancel spin lock.
class DpcSpinLockGuard {
public:
    explicit DpcSpinLockGuard(KSPIN_LOCK& lock) : m_lock(&lock) {
        KeAcquireSpinLockAtDpcLevel(m_lock);
    }
    ~DpcSpinLockGuard() { Release(); }
    DpcSpinLockGuard(const DpcSpinLockGuard&) = delete;
    DpcSpinLockGuard& operator=(const DpcSpinLockGuard&) = delete;

    void Release() {
        if (m_lock != nullptr)
            KeReleaseSpinLockFromDpcLevel(std::exchange(m_lock, nullptr));
    }

private:
    KSPIN_LOCK* m_lock;
};

class CancelSpinLockGuard {
public:
    CancelSpinLockGuard() { IoAcquireCancelSpinLock(&m_oldIrql); }
    ~CancelSpinLockGuard() { Release(); }
    CancelSpinLockGuard(const CancelSpinLockGuard&) = delete;
    CancelSpinLockGuard& operator=(const CancelSpinLockGuard&) = delete;

    void Release() {
        if (std::exchange(m_held, false))
            IoReleaseCancelSpinLock(m_oldIrql);
    }
    // Gives the held lock to a cancel routine, which releases it with the IRQL returned here.
    KIRQL HandOver() {
        m_held = false;
        return m_oldIrql;
    }

private:
    KIRQL m_oldIrql = PASSIVE_LEVEL;
    bool m_held = true;
};

} // namespace vsp
