#pragma once
// The send gate of a Windows 9x endpoint: it bounds the bytes of the endpoint's sends in flight.
// A send is admitted while fewer than the limit are in flight, however long it is; one that
// finds the gate full waits up to its time-out for completions to make room, then is refused.
//
// Concurrency: the counters change under the gate's lock, and waits happen outside it. A
// sender counts itself as waiting under the lock before it waits on the semaphore; a
// completion that makes room signals the semaphore when someone waits. So a completion either
// lands before the count (and the sender's look under the lock finds the room) or after it
// (and its signal wakes the sender): no wake-up is lost. A signal meant for an earlier waiter
// only makes a sender look again.

#include "driver/core/core_sync.h"

#include <cstdint>
#include <memory>

class CSendGate {
public:
    CSendGate(std::uint32_t limit, std::unique_ptr<ICoreLock> lock,
              std::unique_ptr<ICoreSemaphore> opened);
    CSendGate(const CSendGate&) = delete;
    CSendGate& operator=(const CSendGate&) = delete;

    // Admits `length` bytes, waiting up to `timeout` ms (kWaitForever: without limit) for
    // room; false when the gate stayed full.
    bool Enter(std::uint32_t length, std::uint32_t timeout);
    // `length` admitted bytes have left (a completion, or a send that never went).
    void Leave(std::uint32_t length);

private:
    const std::uint32_t m_limit;
    std::unique_ptr<ICoreLock> m_lock;
    std::uint32_t m_inFlight = 0; // guarded by m_lock
    std::uint32_t m_waiters = 0;  // senders waiting for room; guarded by m_lock
    std::unique_ptr<ICoreSemaphore> m_opened;
};
