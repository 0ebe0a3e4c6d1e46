/*
 * Attaches a test filter device above a named device and holds requests of one major/minor pair
 * until the test calls Release. The constructor creates a driver whose every major function goes
 * to the static Dispatch, which reaches the object through g_filter. Dispatch records cleanups and
 * Plug and Play minors under m_lock, wakes every waiter, queues matching requests as pending and
 * passes the rest to m_lower. WaitHeld, WaitCleanups and WaitSeen block on m_changed until those
 * records show what they want.
 */
#include "tests/support/holding_filter.h"

#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

namespace vsp::test {

namespace {
// Dispatch is static and gets no pointer to this object, so it finds it here; a second filter
// would overwrite it.
HoldingFilter* g_filter = nullptr; // the one filter of the test process
}

HoldingFilter::HoldingFilter(const char16_t* deviceName, UCHAR heldMajor, UCHAR heldMinor)
    : m_heldMajor(heldMajor), m_heldMinor(heldMinor) {
    g_filter = this;
    Machine::Get().Io().CreateDriver(
        u"TestHoldingFilter", u"",
        [](DRIVER_OBJECT* driver, UNICODE_STRING*) -> NTSTATUS {
            for (auto& dispatch : driver->MajorFunction)
                dispatch = Dispatch;
            return STATUS_SUCCESS;
        },
        &m_driver);
    std::u16string name(deviceName);
    // Length counts bytes without the terminator, MaximumLength with it: \Device\Udp's 11
    // characters give 22 and 24. `name` owns the buffer for the call that reads it.
    UNICODE_STRING counted{static_cast<USHORT>(name.size() * 2),
                           static_cast<USHORT>(name.size() * 2 + 2), name.data()};
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* target = nullptr;
    // If the device is not found, the test fails and the constructor returns with nothing
    // attached; the destructor copes with the null fields.
    EXPECT_EQ(IoGetDeviceObjectPointer(&counted, 0, &file, &target), STATUS_SUCCESS);
    if (target == nullptr)
        return;
    IoCreateDevice(m_driver, 0, nullptr, target->DeviceType, 0, FALSE, &m_filter);
    // The attach returns the device that was on top of the stack, which may sit above `target`.
    // Requests pass to it, not to `target`.
    m_lower = IoAttachDeviceToDeviceStack(m_filter, target);
    ObReferenceObject(m_lower);
    // Clearing the flag marks the new device ready to take requests.
    m_filter->Flags &= ~DO_DEVICE_INITIALIZING;
    // The file object's reference is no longer needed once m_lower holds its own.
    ObDereferenceObject(file);
}

HoldingFilter::~HoldingFilter() {
    // Held requests go down first, while the lower device is still attached.
    Release();
    // Null when the remove request already detached and deleted the filter.
    if (m_filter != nullptr) {
        IoDetachDevice(m_lower);
        IoDeleteDevice(m_filter);
    }
    if (m_lower != nullptr)
        ObDereferenceObject(m_lower);
    Machine::Get().Io().UnloadDriver(m_driver);
    g_filter = nullptr;
}

size_t HoldingFilter::HeldCount() {
    std::lock_guard guard(m_lock);
    return m_held.size();
}

template <class Ready>
bool HoldingFilter::WaitUntil(Ready ready, std::chrono::milliseconds timeout) {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, timeout, ready);
}

bool HoldingFilter::WaitHeld(size_t count, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return m_held.size() >= count; }, timeout);
}

bool HoldingFilter::WaitCleanups(int count, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return m_cleanups >= count; }, timeout);
}

bool HoldingFilter::WaitSeen(UCHAR minor, std::chrono::milliseconds timeout) {
    // A minor beyond the 0x20-entry table is never recorded, so such a wait always runs to its
    // timeout.
    return WaitUntil([&] { return minor < std::size(m_seen) && m_seen[minor]; }, timeout);
}

void HoldingFilter::Release(NTSTATUS status) {
    // Requests are taken out under the lock but sent on outside it, so requests entering Dispatch
    // meanwhile can take m_lock. Setting m_holding false stops further holding; a second call
    // finds the queue empty.
    std::deque<IRP*> held;
    {
        std::lock_guard guard(m_lock);
        m_holding = false;
        held.swap(m_held);
    }
    for (IRP* irp : held) {
        if (!NT_SUCCESS(status)) {
            irp->IoStatus.Status = status;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
            continue;
        }
        IoSkipCurrentIrpStackLocation(irp);
        IoCallDriver(m_lower, irp);
    }
}

NTSTATUS HoldingFilter::Dispatch(DEVICE_OBJECT*, IRP* irp) {
    HoldingFilter& self = *g_filter;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    {
        std::lock_guard guard(self.m_lock);
        if (stack->MajorFunction == IRP_MJ_CLEANUP)
            self.m_cleanups++;
        if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction < std::size(self.m_seen))
            self.m_seen[stack->MinorFunction] = true;
        // Every request wakes the waiters; their predicates decide whether what they want has
        // come.
        self.m_changed.notify_all();
        if (self.m_holding && stack->MajorFunction == self.m_heldMajor &&
            stack->MinorFunction == self.m_heldMinor) {
            // Marked pending before STATUS_PENDING is returned, as the I/O manager requires;
            // Release later completes it or sends it down.
            IoMarkIrpPending(irp);
            self.m_held.push_back(irp);
            return STATUS_PENDING;
        }
    }
    bool remove =
        stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_REMOVE_DEVICE;
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(self.m_lower, irp);
    // The filter is detached and deleted only after the remove request has gone down. Nulling
    // m_filter keeps the destructor from doing it again, while m_lower keeps its reference until
    // the destructor.
    if (remove) {
        // A filter leaves the stack with the device below it.
        IoDetachDevice(self.m_lower);
        IoDeleteDevice(self.m_filter);
        self.m_filter = nullptr;
    }
    return status;
}

} // namespace vsp::test
