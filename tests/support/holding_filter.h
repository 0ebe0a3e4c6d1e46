#pragma once
// A filter device that a test attaches above a named device, as a filter driver does: it holds
// the requests of one kind (major function and minor function) that reach it until the test
// lets them go, so that the test decides when they go on; everything else passes down. It tells
// which cleanup and Plug and Play requests went by, and on the remove request it leaves the
// stack. One filter at a time per test process.
//
// Threads: requests arrive in their senders' threads; the test waits and releases in its own.

#include "platform/kernel/ntddk.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vsp::test {

class HoldingFilter {
public:
    static constexpr std::chrono::milliseconds kWait{10000};

    // Attaches above the device named `deviceName` (such as \Device\Udp) and holds its requests
    // of `heldMajor` with `heldMinor` (a create has minor 0).
    HoldingFilter(const char16_t* deviceName, UCHAR heldMajor, UCHAR heldMinor = 0);
    // Lets the held requests go on and leaves the stack (unless the remove request took it).
    ~HoldingFilter();
    HoldingFilter(const HoldingFilter&) = delete;
    HoldingFilter& operator=(const HoldingFilter&) = delete;

    size_t HeldCount();
    // Waits until `count` requests are held; false after `timeout`.
    bool WaitHeld(size_t count = 1, std::chrono::milliseconds timeout = kWait);
    // Waits until `count` cleanup requests went by; false after `timeout`.
    bool WaitCleanups(int count, std::chrono::milliseconds timeout = kWait);
    // Waits until a Plug and Play request of `minor` went by; false after `timeout`.
    bool WaitSeen(UCHAR minor, std::chrono::milliseconds timeout = kWait);
    // Stops holding. The held requests go on down the stack, or, with an error `status`, are
    // completed here with it.
    void Release(NTSTATUS status = STATUS_SUCCESS);

private:
    static NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);
    template <class Ready> bool WaitUntil(Ready ready, std::chrono::milliseconds timeout);

    UCHAR m_heldMajor;
    UCHAR m_heldMinor;
    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_filter = nullptr; // null once the remove request took it (PnP thread)
    DEVICE_OBJECT* m_lower = nullptr;  // referenced: it may go with its node's removal
    std::mutex m_lock;                 // guards the fields below
    std::condition_variable m_changed;
    bool m_holding = true;
    std::deque<IRP*> m_held;
    int m_cleanups = 0;
    bool m_seen[0x20] = {}; // by Plug and Play minor function
};

} // namespace vsp::test
