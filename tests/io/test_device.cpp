/*
 * Implements TestDriver, an in-process driver whose single Dispatch routine handles create,
 * cleanup, close, read, write and device control. The device extension holds only a pointer to the
 * TestDriver's own TestDeviceState, which the dispatch and cancel routines reach through StateOf.
 * Reads and pend controls go through Hold, which parks them in `pending` under the cancel spin
 * lock. They leave either through CancelHeld or through CompletePending. Whichever one clears the
 * cancel routine completes the IRP.
 */
#include "tests/io/test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace vsp::test {

namespace {

// The constructor stores the state pointer in the extension before the device is used.
TestDeviceState& StateOf(DEVICE_OBJECT* device) {
    return **static_cast<TestDeviceState**>(device->DeviceExtension);
}

// Returns the status so that dispatch routines can pass it straight back.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Runs with the cancel spin lock held, so the pending list is changed under it. The lock is
// released with the IRQL saved in CancelIrql before completing. cancelRanAtDispatch starts true
// and is cleared by any cancel that runs at another level.
void CancelHeld(DEVICE_OBJECT* device, IRP* irp) {
    TestDeviceState& state = StateOf(device);
    if (KeGetCurrentIrql() != DISPATCH_LEVEL)
        state.cancelRanAtDispatch = false;
    auto& pending = state.pending;
    // Erase-remove drops the IRP if it is still listed.
    pending.erase(std::remove(pending.begin(), pending.end(), irp), pending.end());
    state.cancels++;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    Complete(irp, STATUS_CANCELLED, 0);
}

NTSTATUS Hold(DEVICE_OBJECT* device, IRP* irp) {
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // Checking Cancel under the lock catches a cancel that arrived before any routine was set;
    // such a request is completed right away.
    if (irp->Cancel) {
        IoReleaseCancelSpinLock(irql);
        return Complete(irp, STATUS_CANCELLED, 0);
    }
    // The routine is set, the IRP marked pending and listed before the lock is released. A cancel
    // therefore cannot run in between and miss the list entry.
    IoSetCancelRoutine(irp, CancelHeld);
    IoMarkIrpPending(irp);
    StateOf(device).pending.push_back(irp);
    IoReleaseCancelSpinLock(irql);
    return STATUS_PENDING;
}

NTSTATUS DeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // The echo length is the smaller buffer. For example, 8 input and 16 output bytes give 8.
    ULONG count = std::min(inputLength, outputLength);
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TEST_ECHO:
        // The system buffer holds the input and receives the output.
        return Complete(irp, STATUS_SUCCESS, count);
    case IOCTL_TEST_OVERSTATE:
        // Reports 100 bytes more than the output length given.
        return Complete(irp, STATUS_SUCCESS, outputLength + 100);
    case IOCTL_TEST_ECHO_DIRECT: {
        // Out-direct output goes through the MDL's system mapping, while input stays in the system
        // buffer. With no MDL nothing is copied.
        void* output = irp->MdlAddress != nullptr
                           ? MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority)
                           : nullptr;
        if (output != nullptr && count != 0)
            std::memcpy(output, irp->AssociatedIrp.SystemBuffer, count);
        return Complete(irp, STATUS_SUCCESS, count);
    }
    case IOCTL_TEST_ECHO_NEITHER: {
        void* input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
        // For METHOD_NEITHER the caller's raw pointers are recorded, and the data is copied
        // directly between them.
        StateOf(device).neitherPointers = {input, irp->UserBuffer};
        if (count != 0)
            std::memcpy(irp->UserBuffer, input, count);
        return Complete(irp, STATUS_SUCCESS, count);
    }
    case IOCTL_TEST_PEND:
        return Hold(device, irp);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    TestDeviceState& state = StateOf(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        state.creates++;
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLEANUP:
        state.cleanups++;
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE:
        state.closes++;
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_READ:
        return Hold(device, irp);
    case IRP_MJ_WRITE: {
        auto* data = static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer);
        ULONG length = stack->Parameters.Write.Length;
        KIRQL irql;
        IoAcquireCancelSpinLock(&irql);
        // `written` is appended under the cancel spin lock, which also guards `pending`.
        state.written.insert(state.written.end(), data, data + length);
        IoReleaseCancelSpinLock(irql);
        return Complete(irp, STATUS_SUCCESS, length);
    }
    case IRP_MJ_DEVICE_CONTROL:
        return DeviceControl(device, irp);
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    // Routes all six handled major functions to the one Dispatch routine.
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE,
                        IRP_MJ_DEVICE_CONTROL})
        driver->MajorFunction[major] = Dispatch;
    return STATUS_SUCCESS;
}

} // namespace

TestDriver::TestDriver(const std::u16string& name, bool exclusive, ULONG ioFlags) {
    IoManager& io = Machine::Get().Io();
    EXPECT_EQ(io.CreateDriver(name, u"", Entry, &m_driver), STATUS_SUCCESS);
    std::u16string deviceName = u"\\Device\\" + name;
    // UNICODE_STRING lengths are in bytes, two per UTF-16 unit.
    UNICODE_STRING counted{static_cast<USHORT>(deviceName.size() * 2),
                           static_cast<USHORT>(deviceName.size() * 2), deviceName.data()};
    EXPECT_EQ(IoCreateDevice(m_driver, sizeof(TestDeviceState*), &counted, FILE_DEVICE_UNKNOWN, 0,
                             exclusive, &m_device),
              STATUS_SUCCESS);
    *static_cast<TestDeviceState**>(m_device->DeviceExtension) = &m_state;
    // ioFlags, DO_BUFFERED_IO by default, chooses how reads and writes pass their buffers.
    // Clearing DO_DEVICE_INITIALIZING then makes the device ready.
    m_device->Flags |= ioFlags;
    m_device->Flags &= ~DO_DEVICE_INITIALIZING;
    // Kept as a member so the destructor can rebuild the same link name to delete it.
    m_link = u"\\DosDevices\\" + name;
    UNICODE_STRING link{static_cast<USHORT>(m_link.size() * 2),
                        static_cast<USHORT>(m_link.size() * 2), m_link.data()};
    EXPECT_EQ(IoCreateSymbolicLink(&link, &counted), STATUS_SUCCESS);
}

TestDriver::~TestDriver() {
    // Held IRPs are completed as cancelled before the link, device and driver are removed, in
    // reverse order of creation.
    CompletePending(STATUS_CANCELLED, 0);
    UNICODE_STRING link{static_cast<USHORT>(m_link.size() * 2),
                        static_cast<USHORT>(m_link.size() * 2), m_link.data()};
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(m_device);
    Machine::Get().Io().UnloadDriver(m_driver);
}

size_t TestDriver::PendingCount() {
    KIRQL irql;
    // Read under the cancel spin lock because `pending` changes under it.
    IoAcquireCancelSpinLock(&irql);
    size_t count = m_state.pending.size();
    IoReleaseCancelSpinLock(irql);
    return count;
}

void TestDriver::CompletePending(NTSTATUS status, ULONG_PTR information) {
    std::vector<IRP*> taken;
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    for (IRP* irp : m_state.pending)
        if (IoSetCancelRoutine(irp, nullptr) != nullptr)
            taken.push_back(irp);
    m_state.pending.clear();
    IoReleaseCancelSpinLock(irql);
    // Completion happens after the lock is released.
    for (IRP* irp : taken) {
        IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
        if (stack->MajorFunction == IRP_MJ_READ && information != 0)
            std::memset(irp->AssociatedIrp.SystemBuffer, 'x', information);
        Complete(irp, status, information);
    }
}

} // namespace vsp::test
