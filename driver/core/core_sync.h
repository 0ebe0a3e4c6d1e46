#pragma once
// Locks and wake-up objects of the port core, supplied by the binding: on Windows 2000/XP a
// spin lock and framework semaphores/events, on Windows 9x VMM mutexes and semaphores.

#include <cstdint>
#include <memory>

// A leaf lock: never held while waiting or calling out of the core. Lock may be called from
// any context the core runs in (DPCs and network indications included); on Windows 2000/XP it
// raises to DISPATCH_LEVEL until Unlock.
class ICoreLock {
public:
    virtual ~ICoreLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CoreLockGuard {
public:
    explicit CoreLockGuard(ICoreLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CoreLockGuard() { m_lock.Unlock(); }
    CoreLockGuard(const CoreLockGuard&) = delete;
    CoreLockGuard& operator=(const CoreLockGuard&) = delete;

private:
    ICoreLock& m_lock;
};

// Something a timer expiry or an answer wakes: the framework dispatcher object's `Release` on
// Windows 2000/XP, a VMM semaphore's `Signal` on Windows 9x. Callable from any context.
class ICoreSignal {
public:
    virtual ~ICoreSignal() = default;
    virtual void Signal() = 0;
};

constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// A counting semaphore: every Signal lets one Wait through.
class ICoreSemaphore : public ICoreSignal {
public:
    // Waits until signalled (true) or until `milliseconds` have passed (false); kWaitForever
    // waits without limit. Only from a thread that may block (the port's worker).
    virtual bool Wait(std::uint32_t milliseconds) = 0;
};

std::unique_ptr<ICoreLock> CreateCoreLock();
// A semaphore with count 0.
std::unique_ptr<ICoreSemaphore> CreateCoreSemaphore();
