/*
 * Serves the monitor queue to user mode as a device: MonitorDriverEntry creates one device whose
 * extension holds a MonitorQueue, then routes create, close, cleanup and device-control requests
 * to the handlers here. OnDeviceControl turns each I/O-control code into one queue call and maps
 * its outcome to an NTSTATUS. Because the codes use METHOD_NEITHER, input is read from
 * Type3InputBuffer and output is written straight into the request's UserBuffer. OnUnload destroys
 * each queue before deleting its device. StartMonitorDriver and StopMonitorDriver run the driver
 * inside the current machine, and QueueOf reaches the queue without I/O requests.
 */
#include "tools/tessil/tessil_driver.h"

#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"

#include <cstring>
#include <new>

namespace tessil {

namespace {

// Valid only between the placement new in MonitorDriverEntry and the explicit destructor call in
// OnUnload.
MonitorQueue& QueueOfDevice(DEVICE_OBJECT* device) {
    return *static_cast<MonitorQueue*>(device->DeviceExtension);
}

// Information carries the count of bytes returned. The same status is returned so a handler can
// end with this call.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Create, close and cleanup keep no per-handle state, so each one simply succeeds.
NTSTATUS OnCreateClose(DEVICE_OBJECT*, IRP* irp) {
    return Complete(irp, STATUS_SUCCESS);
}

// Reads only the first four bytes, through memcpy so an unaligned caller buffer is fine; false
// when the buffer is null or shorter.
bool ReadU32(const void* input, ULONG length, std::uint32_t& value) {
    if (input == nullptr || length < sizeof(std::uint32_t))
        return false;
    std::memcpy(&value, input, sizeof(value));
    return true;
}

// Copies into the caller's buffer only when all `length` bytes fit; nothing is written partially.
NTSTATUS WriteOut(IRP* irp, ULONG outputLength, const void* data, std::size_t length) {
    if (irp->UserBuffer == nullptr || outputLength < length)
        return Complete(irp, STATUS_BUFFER_TOO_SMALL);
    std::memcpy(irp->UserBuffer, data, length);
    return Complete(irp, STATUS_SUCCESS, length);
}

NTSTATUS OnDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    MonitorQueue& queue = QueueOfDevice(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    const void* input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    std::uint32_t value = 0;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_MONITOR_GET_ENTRY: {
        // The answer point is optional: with no input, or input that is too short, the entry
        // points are still returned and the answer point stays unchanged.
        if (input != nullptr && inputLength >= sizeof(MonitorAnswerPoint)) {
            MonitorAnswerPoint answerPoint;
            std::memcpy(&answerPoint, input, sizeof(answerPoint));
            queue.SetAnswerPoint(answerPoint);
        }
        MonitorEntryPoints entry = queue.EntryPoints();
        return WriteOut(irp, outputLength, &entry, sizeof(entry));
    }
    case IOCTL_MONITOR_GET_VERSION:
        value = kMonitorVersion;
        return WriteOut(irp, outputLength, &value, sizeof(value));
    case IOCTL_MONITOR_SET_EVENT:
        if (!ReadU32(input, inputLength, value))
            return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        // A false from the queue means the request changes nothing, for example attaching while a
        // reader is already attached.
        if (!(value != 0 ? queue.AttachReader() : queue.DetachReader()))
            return Complete(irp, STATUS_INVALID_PARAMETER);
        return Complete(irp, STATUS_SUCCESS);
    case IOCTL_MONITOR_PEEK: {
        std::optional<std::size_t> length = queue.PeekLength();
        if (!length)
            return Complete(irp, STATUS_NO_MORE_ENTRIES);
        // The record length is reported as a 32-bit value.
        value = static_cast<std::uint32_t>(*length);
        return WriteOut(irp, outputLength, &value, sizeof(value));
    }
    case IOCTL_MONITOR_READ: {
        // The output buffer goes to Read as a span of outputLength bytes. The record is taken from
        // the queue only on ReadResult::Read.
        if (irp->UserBuffer == nullptr)
            return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        std::size_t length = 0;
        switch (queue.Read(std::span(static_cast<std::uint8_t*>(irp->UserBuffer), outputLength),
                           length)) {
        case ReadResult::Empty:
            return Complete(irp, STATUS_NO_MORE_ENTRIES);
        case ReadResult::BufferTooSmall:
            return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        case ReadResult::Read:
            break;
        }
        return Complete(irp, STATUS_SUCCESS, length);
    }
    case IOCTL_MONITOR_SET_MASK:
        if (!ReadU32(input, inputLength, value))
            return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        queue.SetMask(value);
        return Complete(irp, STATUS_SUCCESS);
    case IOCTL_MONITOR_ANSWER: {
        std::uint32_t answer[2] = {};
        if (input == nullptr || inputLength < sizeof(answer))
            return Complete(irp, STATUS_BUFFER_TOO_SMALL);
        std::memcpy(answer, input, sizeof(answer));
        // The input holds the answer first and the question id second, and Answer gets the id
        // first.
        if (queue.Answer(answer[1], answer[0]) == AnswerResult::Unknown)
            return Complete(irp, STATUS_INVALID_PARAMETER);
        return Complete(irp, STATUS_SUCCESS);
    }
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    }
}

void OnUnload(DRIVER_OBJECT* driver) {
    // IoDeleteDevice unlinks the device from driver->DeviceObject, so the loop ends once no device
    // is left. The destructor is called explicitly because the queue was built with placement new.
    while (DEVICE_OBJECT* device = driver->DeviceObject) {
        QueueOfDevice(device).~MonitorQueue();
        IoDeleteDevice(device);
    }
}

} // namespace

NTSTATUS MonitorDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, kMonitorDeviceName);
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(MonitorQueue), &name, kMonitorDeviceType, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    // IoCreateDevice allocated the extension with sizeof(MonitorQueue) bytes, and the queue is
    // constructed in that memory.
    new (device->DeviceExtension) MonitorQueue();
    driver->MajorFunction[IRP_MJ_CREATE] = &OnCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = &OnCreateClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = &OnCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &OnDeviceControl;
    driver->DriverUnload = &OnUnload;
    // Until this flag is cleared the device cannot be opened.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS StartMonitorDriver(DRIVER_OBJECT** driver) {
    return vsp::Machine::Get().Io().CreateDriver(
        u"tessil", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\tessil",
        &MonitorDriverEntry, driver);
}

void StopMonitorDriver(DRIVER_OBJECT* driver) {
    vsp::Machine::Get().Io().UnloadDriver(driver);
}

// Uses the first device, which is the only one MonitorDriverEntry creates.
MonitorQueue& QueueOf(DRIVER_OBJECT* driver) {
    return QueueOfDevice(driver->DeviceObject);
}

} // namespace tessil
