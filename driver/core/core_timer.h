#pragma once
// One-shot relative timers of the port core, supplied by the binding: a framework timer with
// its DPC on Windows 2000/XP, a VMM global time-out on Windows 9x. The expiry runs in deferred
// context (DISPATCH_LEVEL, or VMM event time): it may only take leaf locks, store values,
// signal and post work items.

#include <cstdint>
#include <memory>

class ICoreTimerClient {
public:
    virtual void OnTimerExpired() = 0;

protected:
    ~ICoreTimerClient() = default;
};

class ICoreTimer {
public:
    // Cancels the timer and waits until an expiry that is already running has returned, so
    // that the owner may free what the expiry uses right after. Never destroy a timer from its
    // own expiry.
    virtual ~ICoreTimer() = default;
    // Sets the timer to expire once after `milliseconds`; a pending expiry is replaced.
    virtual void Start(std::uint32_t milliseconds) = 0;
    // Stops a pending expiry; true when one was pending. An expiry that is already running
    // goes on; owners guard their state with a lock of their own.
    virtual bool Cancel() = 0;
};

std::unique_ptr<ICoreTimer> CreateCoreTimer(ICoreTimerClient& client);

// Milliseconds on the clock the timers run on (the machine's interrupt time on Windows
// 2000/XP, the VMM's system time on Windows 9x); it wraps, so only differences count.
std::uint32_t CoreTickCount();
