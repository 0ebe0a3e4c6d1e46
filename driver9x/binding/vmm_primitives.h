#pragma once
// The port core's locks, wake-ups and timers on Windows 9x: a VMM mutex (CVmmMutex), a VMM
// semaphore (CVmmSemaphore) and a global time-out (CVmmTimer). Time-outs run at event time,
// where they only store values, signal and post work items, as the core's timer clients do.

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "platform/vmm/vmm_services.h"

#include <atomic>
#include <mutex>

class CVmmMutex : public ICoreLock {
public:
    CVmmMutex() : m_mutex(_CreateMutex(0, 0)) {}
    ~CVmmMutex() override { _DestroyMutex(m_mutex); }
    CVmmMutex(const CVmmMutex&) = delete;
    CVmmMutex& operator=(const CVmmMutex&) = delete;

    void Lock() override { _EnterMutex(m_mutex, BLOCK_THREAD_IDLE); }
    void Unlock() override { _LeaveMutex(m_mutex); }

private:
    VMMHANDLE m_mutex;
};

// A VMM semaphore with the core's timed waits. VMM semaphore waits have no limit, so a limited
// wait arms a time-out that signals the semaphore too; the signals that are the semaphore's
// own are counted apart (under m_countLock), and a wake-up that was the time-out's, or one left
// over from an earlier limited wait, only sends the waiter back to look again.
class CVmmSemaphore : public ICoreSemaphore {
public:
    CVmmSemaphore();
    ~CVmmSemaphore() override;
    CVmmSemaphore(const CVmmSemaphore&) = delete;
    CVmmSemaphore& operator=(const CVmmSemaphore&) = delete;

    void Signal() override;
    bool Wait(std::uint32_t milliseconds) override;

private:
    bool TakeSignal();
    static void OnWaitExpired(void* expiry);

    VMMHANDLE m_semaphore;
    VMMHANDLE m_countLock;
    long m_signals = 0; // guarded by m_countLock
};

class CVmmTimer : public ICoreTimer {
public:
    explicit CVmmTimer(ICoreTimerClient& client) : m_client(client) {}
    // Cancel_Time_Out waits for an expiry that runs, so the client may go right after.
    ~CVmmTimer() override { Cancel(); }
    CVmmTimer(const CVmmTimer&) = delete;
    CVmmTimer& operator=(const CVmmTimer&) = delete;

    void Start(std::uint32_t milliseconds) override;
    bool Cancel() override;

private:
    static void OnTimeOut(void* timer);

    ICoreTimerClient& m_client;
    // Guards m_handle between the owners' calls (the worker and network indications); the
    // expiry never takes it.
    std::mutex m_lock;
    VMMHANDLE m_handle = 0;
    std::atomic<bool> m_pending = false; // cleared by the expiry
};
