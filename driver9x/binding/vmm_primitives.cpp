// The port core's platform functions on Windows 9x: the system heap, VMM mutexes, semaphores
// and global time-outs, the VMM's system time, and Win32 status codes.

#include "driver9x/binding/vmm_primitives.h"

#include "driver/core/core_memory.h"
#include "driver/core/status_codes.h"

#include <limits>

CVmmSemaphore::CVmmSemaphore()
    : m_semaphore(Create_Semaphore(0)), m_countLock(_CreateMutex(0, 0)) {}

CVmmSemaphore::~CVmmSemaphore() {
    Destroy_Semaphore(m_semaphore);
    _DestroyMutex(m_countLock);
}

void CVmmSemaphore::Signal() {
    // The VMM semaphore is signalled before the count's lock is let go: a waiter that finds the
    // count may return at once and destroy this object (a port's worker signals its end as its
    // last act), which it cannot do before it has taken that lock.
    _EnterMutex(m_countLock, BLOCK_THREAD_IDLE);
    ++m_signals;
    Signal_Semaphore(m_semaphore);
    _LeaveMutex(m_countLock);
}

bool CVmmSemaphore::TakeSignal() {
    _EnterMutex(m_countLock, BLOCK_THREAD_IDLE);
    bool taken = m_signals > 0;
    if (taken)
        --m_signals;
    _LeaveMutex(m_countLock);
    return taken;
}

namespace {
// A limited wait's time-out, on the waiter's stack: Cancel_Time_Out returns only once an expiry
// that runs has ended, so the waiter may leave right after.
struct WaitExpiry {
    VMMHANDLE semaphore;
    std::atomic<bool> fired = false;
};
} // namespace

void CVmmSemaphore::OnWaitExpired(void* context) {
    auto* expiry = static_cast<WaitExpiry*>(context);
    expiry->fired.store(true);
    Signal_Semaphore(expiry->semaphore);
}

bool CVmmSemaphore::Wait(std::uint32_t milliseconds) {
    if (TakeSignal())
        return true;
    if (milliseconds == 0)
        return false;
    WaitExpiry expiry{m_semaphore};
    VMMHANDLE timeOut = 0;
    if (milliseconds != kWaitForever)
        timeOut = Set_Global_Time_Out(milliseconds, &expiry, &CVmmSemaphore::OnWaitExpired);
    bool taken = false;
    for (;;) {
        Wait_Semaphore(m_semaphore, BLOCK_SVC_INTS | BLOCK_THREAD_IDLE);
        if (TakeSignal()) {
            taken = true;
            break;
        }
        if (expiry.fired.load())
            break;
    }
    Cancel_Time_Out(timeOut);
    return taken;
}

void CVmmTimer::Start(std::uint32_t milliseconds) {
    std::lock_guard guard(m_lock);
    Cancel_Time_Out(m_handle);
    m_pending.store(true);
    m_handle = Set_Global_Time_Out(milliseconds, this, &CVmmTimer::OnTimeOut);
}

bool CVmmTimer::Cancel() {
    std::lock_guard guard(m_lock);
    Cancel_Time_Out(m_handle);
    m_handle = 0;
    return m_pending.exchange(false);
}

void CVmmTimer::OnTimeOut(void* context) {
    auto* timer = static_cast<CVmmTimer*>(context);
    timer->m_pending.store(false);
    timer->m_client.OnTimerExpired();
}

void* CoreAllocate(std::size_t bytes) {
    if (bytes > std::numeric_limits<ULONG>::max())
        return nullptr;
    return _HeapAllocate(static_cast<ULONG>(bytes), HEAPZEROINIT);
}

void CoreFree(void* block) {
    _HeapFree(block, 0);
}

const PortStatusCodes& CoreStatusCodes() {
    return kWin32StatusCodes;
}

std::unique_ptr<ICoreLock> CreateCoreLock() {
    return std::make_unique<CVmmMutex>();
}

std::unique_ptr<ICoreSemaphore> CreateCoreSemaphore() {
    return std::make_unique<CVmmSemaphore>();
}

std::unique_ptr<ICoreTimer> CreateCoreTimer(ICoreTimerClient& client) {
    return std::make_unique<CVmmTimer>(client);
}

std::uint32_t CoreTickCount() {
    return Get_System_Time();
}
