/*
 * Builds a minimal serial driver inside the emulated machine and counts the requests that reach
 * it. The constructor routes every major function to the static Dispatch, gives the one
 * buffered-I/O device an extension holding a pointer back to this object, and links the DOS name;
 * the destructor deletes the link and device and unloads the driver. Dispatch counts each request
 * under m_lock and wakes m_changed for WaitFor, then completes it at once. WaitUntilClosed instead
 * waits on the I/O manager's lock and OpensEnded condition for the device's reference count to
 * reach zero.
 */
#include "tests/support/test_serial_port.h"

#include "platform/kernel/io_manager.h"
#include "platform/kernel/ntddser.h"
#include "platform/machine/machine.h"

#include <atomic>
#include <cstring>

namespace vsp::test {

namespace {

std::u16string Wide(const std::string& text) {
    // Each byte becomes one UTF-16 unit, which gives the same characters only for ASCII text.
    return std::u16string(text.begin(), text.end());
}

UNICODE_STRING Counted(std::u16string& text) {
    // Length and MaximumLength are counted in bytes with no terminator; the result points into
    // `text`, which must outlive it.
    auto bytes = static_cast<USHORT>(text.size() * sizeof(char16_t));
    return UNICODE_STRING{bytes, bytes, text.data()};
}

NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Entry(DRIVER_OBJECT*, UNICODE_STRING*) {
    return STATUS_SUCCESS;
}

} // namespace

TestSerialPort::TestSerialPort(const std::string& comName, DEVICE_TYPE type) {
    // Shared by all instances, so two ports in one program get different device names, e.g.
    // TestSerial0 and then TestSerial1.
    static std::atomic<int> number = 0;
    if (!NT_SUCCESS(vsp::Machine::Get().Io().CreateDriver(u"TestSerial", u"", &Entry, &m_driver)))
        return;
    for (UCHAR major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        m_driver->MajorFunction[major] = &TestSerialPort::Dispatch;
    std::u16string deviceName = u"\\Device\\TestSerial" + Wide(std::to_string(number++));
    UNICODE_STRING name = Counted(deviceName);
    DEVICE_OBJECT* device = nullptr;
    if (!NT_SUCCESS(
            IoCreateDevice(m_driver, sizeof(TestSerialPort*), &name, type, 0, TRUE, &device)))
        return;
    *static_cast<TestSerialPort**>(device->DeviceExtension) = this;
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    m_link = u"\\DosDevices\\" + Wide(comName);
    UNICODE_STRING link = Counted(m_link);
    // When the link fails the device is deleted and m_device stays null, so Created() is false and
    // the destructor only unloads the driver.
    if (!NT_SUCCESS(IoCreateSymbolicLink(&link, &name))) {
        IoDeleteDevice(device);
        return;
    }
    m_device = device;
}

TestSerialPort::~TestSerialPort() {
    if (m_device != nullptr) {
        UNICODE_STRING link = Counted(m_link);
        IoDeleteSymbolicLink(&link);
        IoDeleteDevice(m_device);
    }
    if (m_driver != nullptr)
        vsp::Machine::Get().Io().UnloadDriver(m_driver);
}

int TestSerialPort::Count(UCHAR majorFunction) {
    std::lock_guard guard(m_lock);
    return m_counts[majorFunction];
}

bool TestSerialPort::WaitFor(UCHAR majorFunction, int count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock lock(m_lock);
        // The predicate is checked before sleeping and on every wake, so requests counted before
        // the wait began still satisfy it.
        if (!m_changed.wait_until(lock, deadline, [&] { return m_counts[majorFunction] >= count; }))
            return false;
    }
    // For a close the same deadline also bounds the wait for the file to be let go, so the whole
    // call never exceeds `timeout`.
    return majorFunction != IRP_MJ_CLOSE || WaitUntilClosed(deadline);
}

bool TestSerialPort::WaitUntilClosed(std::chrono::milliseconds timeout) {
    return WaitUntilClosed(std::chrono::steady_clock::now() + timeout);
}

bool TestSerialPort::WaitUntilClosed(std::chrono::steady_clock::time_point deadline) {
    vsp::IoManager& io = vsp::Machine::Get().Io();
    std::unique_lock guard(io.DatabaseLock());
    return io.OpensEnded().wait_until(guard, deadline,
                                      [&] { return m_device->ReferenceCount == 0; });
}

NTSTATUS TestSerialPort::Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    TestSerialPort& port = **static_cast<TestSerialPort**>(device->DeviceExtension);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    {
        std::lock_guard guard(port.m_lock);
        ++port.m_counts[stack->MajorFunction];
    }
    port.m_changed.notify_all();
    switch (stack->MajorFunction) {
    case IRP_MJ_WRITE:
        return Complete(irp, STATUS_SUCCESS, stack->Parameters.Write.Length);
    case IRP_MJ_POWER:
        PoStartNextPowerIrp(irp);
        return Complete(irp, STATUS_SUCCESS);
    case IRP_MJ_DEVICE_CONTROL:
        // Only the baud-rate query with room for a ULONG is answered; every other control code
        // completes with STATUS_NOT_IMPLEMENTED.
        if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_SERIAL_GET_BAUD_RATE &&
            stack->Parameters.DeviceIoControl.OutputBufferLength >= sizeof(ULONG)) {
            ULONG rate = kTestSerialBaudRate;
            std::memcpy(irp->AssociatedIrp.SystemBuffer, &rate, sizeof(rate));
            return Complete(irp, STATUS_SUCCESS, sizeof(rate));
        }
        return Complete(irp, STATUS_NOT_IMPLEMENTED);
    default:
        return Complete(irp, STATUS_SUCCESS);
    }
}

} // namespace vsp::test
