#pragma once
// The bound of a port's last close. A serial port's close waits for what the application wrote
// to go out; this port's close does too, but not for ever: from the close on, the work the port
// still does for it (queued writes, a partial packet, the transmit ring, a connection being
// made, a TCP connection's data on their way, and the command in flight) must end by the
// deadline. What has not gone by then is reported, never dropped silently.
//
// Concurrency: the close path starts the deadline (the application's thread), the next open
// clears it, the worker and the network indications read it; two atomics, no lock. A deadline
// is a tick count (CoreTickCount) and is compared by difference, so it survives the wrap.

#include <atomic>
#include <cstdint>

// How long the work at a close may take at least: a few seconds (a port whose write time-outs
// are longer gets those).
constexpr std::uint32_t kCloseDrainTime = 5000;

class CCloseDeadline {
public:
    // The close: the work must end `milliseconds` from now.
    void Start(std::uint32_t milliseconds);
    // The port is open again.
    void Clear();
    bool Active() const { return m_active.load(); }
    // The deadline as a tick count; meaningful while Active.
    std::uint32_t At() const { return m_at.load(); }
    // Milliseconds left: kWaitForever while the port is not closing, 0 once the time is up.
    std::uint32_t Remaining() const;

private:
    std::atomic<std::uint32_t> m_at = 0;
    std::atomic<bool> m_active = false;
};

// Milliseconds from now until the tick count `deadline`, 0 once it has passed.
std::uint32_t MillisecondsUntil(std::uint32_t deadline);
