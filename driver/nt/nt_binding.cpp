// The port core's platform functions on Windows 2000/XP: non-paged pool with the framework's
// tag, spin locks, framework semaphores and DPC timers.

#include "driver/core/core_memory.h"
#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver/core/status_codes.h"
#include "framework/dispatcher_objects.h"
#include "framework/dpc.h"
#include "framework/spin_lock.h"
#include "framework/timer.h"
#include "platform/base/time_units.h"

#include <memory>
#include <new>

namespace {

// Locks, semaphores and timers belong to the core object that made them, as if embedded in it:
// they live in host memory, never fail to be made, and only the core's pool blocks (items,
// records, buffers, stages) take the failure paths.

// A spin lock held by one thread at a time, which keeps the IRQL to go back to. Lock and
// Unlock come in two calls, so they take the lock by hand; the core holds it only through its
// scope guard, CoreLockGuard.
class NtSpinLock : public ICoreLock {
public:
    void Lock() override { m_oldIrql = m_lock.Acquire(); }
    void Unlock() override { m_lock.Release(m_oldIrql); }

private:
    CSpinLock m_lock;
    KIRQL m_oldIrql = PASSIVE_LEVEL; // written by the holder only
};

class NtSemaphore : public ICoreSemaphore {
public:
    void Signal() override { m_semaphore.Release(); }
    bool Wait(std::uint32_t milliseconds) override {
        return m_semaphore.Acquire(milliseconds) == STATUS_SUCCESS;
    }

private:
    CSemaphore m_semaphore;
};

// A framework timer with its own DPC. CTimer is the later base, so it is destroyed first: the
// timer is cancelled and its DPC neither queued nor running before the DPC goes.
class NtCoreTimer : public ICoreTimer, public CDpc, public CTimer {
public:
    explicit NtCoreTimer(ICoreTimerClient& client) : m_client(client) {}
    ~NtCoreTimer() override { CancelTimer(); }

    static void* operator new(std::size_t bytes) { return ::operator new(bytes); }
    static void operator delete(void* block) { ::operator delete(block); }

    void Start(std::uint32_t milliseconds) override {
        SetTimer(RuxenRelativeTimeout(milliseconds), 0, static_cast<KDPC*>(*this));
    }
    bool Cancel() override { return CancelTimer() != FALSE; }

protected:
    void DeferredRoutine(void*, void*) override { m_client.OnTimerExpired(); }

private:
    ICoreTimerClient& m_client;
};

} // namespace

void* CoreAllocate(std::size_t bytes) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes == 0 ? 1 : bytes, kRuxenPoolTag);
    if (block != nullptr)
        RtlZeroMemory(block, bytes);
    return block;
}

void CoreFree(void* block) {
    if (block != nullptr)
        ExFreePoolWithTag(block, kRuxenPoolTag);
}

const PortStatusCodes& CoreStatusCodes() {
    return kNtStatusCodes;
}

std::unique_ptr<ICoreLock> CreateCoreLock() {
    return std::make_unique<NtSpinLock>();
}
std::unique_ptr<ICoreSemaphore> CreateCoreSemaphore() {
    return std::make_unique<NtSemaphore>();
}
std::unique_ptr<ICoreTimer> CreateCoreTimer(ICoreTimerClient& client) {
    return std::make_unique<NtCoreTimer>(client);
}
std::uint32_t CoreTickCount() {
    return static_cast<std::uint32_t>(KeQueryInterruptTime() / kHundredNanosecondsPerMillisecond);
}
