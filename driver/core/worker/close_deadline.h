#pragma once
// The bound of a port's last close. A serial port's close waits for what the application wrote
// to go out; this port's close does too, but not for ever: from the close on, the work the port
// still does for it (queued writes, a partial packet, the transmit ring, a connection being
// made, a TCP connection's data on their way, and the command in flight) must end by the
// deadline. What has not gone by then is reported, never dropped silently.
//
// A close with nothing to deliver (the application wrote nothing since it opened the port)
// owes its device server nothing: it ends the worker's wait for a command's reply at once, and
// the commands still queued go out without waiting for theirs, so that the close does not wait
// seconds for a device server that does not answer.
//
// Concurrency: the close path starts the deadline (the application's thread), the next open
// clears it, the worker and the network indications read it: atomics. The worker registers
// the wake-up of its reply wait while it waits (Enter, Leave) and the close signals it; a leaf
// lock guards that registration, so the close never signals a wake-up that is gone. A deadline
// is a tick count (CoreTickCount) and is compared by difference, so it survives the wrap.

#include <atomic>
#include <cstdint>
#include <memory>

class ICoreLock;
class ICoreSignal;

// How long the work at a close may take at least: a few seconds (a port whose write time-outs
// are longer gets those).
constexpr std::uint32_t kCloseDrainTime = 5000;

// Whether a close ends the worker's waits for replies (it has nothing to deliver).
enum class CloseWaits { Keep, End };

class CCloseDeadline {
public:
    CCloseDeadline();
    ~CCloseDeadline();
    CCloseDeadline(const CCloseDeadline&) = delete;
    CCloseDeadline& operator=(const CCloseDeadline&) = delete;

    // The close: the work must end `milliseconds` from now; with CloseWaits::End the wait
    // registered now ends at once, and every later one is refused.
    void Start(std::uint32_t milliseconds, CloseWaits waits = CloseWaits::Keep);
    // The port is open again.
    void Clear();
    // The worker, around its wait for a reply: `wake` ends the wait. False when this close has
    // ended the waits already (the worker does not wait then); Leave either way.
    bool Enter(ICoreSignal& wake);
    void Leave();
    // This close ended the waits: a reply not come is no time-out, the wait was given up.
    bool WaitsEnded() const { return m_waitsEnded.load(); }
    bool Active() const { return m_active.load(); }
    // The deadline as a tick count; meaningful while Active.
    std::uint32_t At() const { return m_at.load(); }
    // Milliseconds left: kWaitForever while the port is not closing, 0 once the time is up.
    std::uint32_t Remaining() const;

private:
    std::atomic<std::uint32_t> m_at = 0;
    std::atomic<bool> m_active = false;
    std::atomic<bool> m_waitsEnded = false;
    std::unique_ptr<ICoreLock> m_lock; // guards m_waiter and the end of the waits
    ICoreSignal* m_waiter = nullptr;   // the worker's wake-up while it waits for a reply
};

// Milliseconds from now until the tick count `deadline`, 0 once it has passed.
std::uint32_t MillisecondsUntil(std::uint32_t deadline);
