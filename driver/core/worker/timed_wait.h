#pragma once
// A timed wait: when it expires it stores a status value through a pointer and wakes a waiting
// thread (command replies, MAC lookups, the substitution retry).
//
// Concurrency: the signal object, the status pointer and the value are guarded by the wait's
// own leaf lock; the expiry stores and signals under it, and Disarm clears the targets under
// it, so once Disarm has returned the expiry can no longer touch the waiter's status word or
// signal object. A waiter reads its status word after Disarm (or under Lock()).

#include "driver/core/core_sync.h"
#include "driver/core/core_timer.h"
#include "driver/core/status_codes.h"

#include <cstdint>
#include <memory>

class CTimedWait : private ICoreTimerClient {
public:
    CTimedWait();
    ~CTimedWait();
    CTimedWait(const CTimedWait&) = delete;
    CTimedWait& operator=(const CTimedWait&) = delete;

    // Cancels any pending expiry, stores the targets and sets the timer.
    void Arm(ICoreSignal* signal, PortStatus* statusWord, PortStatus value,
             std::uint32_t milliseconds);
    // Cancels the timer and forgets the targets.
    void Disarm();
    // The lock under which the expiry writes the status word.
    ICoreLock& Lock() { return *m_lock; }

private:
    void OnTimerExpired() override;

    std::unique_ptr<ICoreLock> m_lock;
    ICoreSignal* m_signal = nullptr;     // guarded by m_lock
    PortStatus* m_statusWord = nullptr;  // guarded by m_lock
    PortStatus m_value = 0;              // guarded by m_lock
    std::unique_ptr<ICoreTimer> m_timer; // last member: destroyed (and drained) first
};
