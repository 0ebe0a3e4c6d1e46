/*
 * Stands in a kernel device for the tests. The constructor registers a driver that routes every
 * major function to Dispatch, creates a named device whose extension holds a pointer back to this
 * object, and links a DOS name to that device. Dispatch completes every request. For
 * device-control requests it also records the code and up to 1024 input bytes under m_lock, and
 * answers with the status set by Refuse when the code matches. Created reports whether every step
 * succeeded, and the destructor undoes the setup in reverse order.
 */
#include "tests/automation/manager_device.h"

#include "platform/kernel/io_manager.h"
#include "platform/machine/machine.h"

#include <cstring>

namespace portman_test {

namespace {

std::u16string g_deviceName = u"\\Device\\VavAdaMan";
std::u16string g_linkName = u"\\DosDevices\\VavAdaMan";
// Inputs are recorded up to this size.
constexpr ULONG kMaximumInput = 1024;

// Lengths are in bytes, two per character. The buffer points into the given string, so that string
// must outlive the result; the globals above do.
UNICODE_STRING Counted(std::u16string& text) {
    auto bytes = static_cast<USHORT>(text.size() * sizeof(char16_t));
    return UNICODE_STRING{bytes, bytes, text.data()};
}

NTSTATUS Entry(DRIVER_OBJECT*, UNICODE_STRING*) {
    return STATUS_SUCCESS;
}

// Information is set to 0, so no request ever returns output bytes to its caller.
NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

ManagerDevice::ManagerDevice() {
    if (!NT_SUCCESS(vsp::Machine::Get().Io().CreateDriver(u"VavAdaMan", u"", &Entry, &m_driver)))
        return;
    for (UCHAR major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        m_driver->MajorFunction[major] = &ManagerDevice::Dispatch;
    UNICODE_STRING name = Counted(g_deviceName);
    DEVICE_OBJECT* device = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(m_driver, sizeof(ManagerDevice*), &name, FILE_DEVICE_UNKNOWN, 0,
                                   FALSE, &device)))
        return;
    *static_cast<ManagerDevice**>(device->DeviceExtension) = this;
    // The flag is cleared only after the back pointer is stored, so a request that reaches
    // Dispatch finds it.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    UNICODE_STRING link = Counted(g_linkName);
    // If the link fails, the device is deleted here and m_device stays null, but m_driver is still
    // unloaded by the destructor.
    if (!NT_SUCCESS(IoCreateSymbolicLink(&link, &name))) {
        IoDeleteDevice(device);
        return;
    }
    // Set only after the link exists, so Created is false when any step fails.
    m_device = device;
}

ManagerDevice::~ManagerDevice() {
    if (m_device != nullptr) {
        UNICODE_STRING link = Counted(g_linkName);
        // The link goes before the device it names, and the driver goes last, after its device.
        IoDeleteSymbolicLink(&link);
        IoDeleteDevice(m_device);
    }
    if (m_driver != nullptr)
        vsp::Machine::Get().Io().UnloadDriver(m_driver);
}

std::vector<ManagerRequest> ManagerDevice::Requests() {
    std::lock_guard guard(m_lock);
    // Returns a copy taken under the lock, so the caller gets a snapshot that later requests don't
    // change.
    return m_requests;
}

void ManagerDevice::Refuse(ULONG code, NTSTATUS status) {
    std::lock_guard guard(m_lock);
    m_refusedCode = code;
    m_refusal = status;
}

NTSTATUS ManagerDevice::Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    ManagerDevice& manager = **static_cast<ManagerDevice**>(device->DeviceExtension);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction != IRP_MJ_DEVICE_CONTROL)
        return Complete(irp, STATUS_SUCCESS);
    ManagerRequest request;
    request.code = stack->Parameters.DeviceIoControl.IoControlCode;
    // An input of 3000 bytes is recorded as its first 1024.
    ULONG length = std::min(stack->Parameters.DeviceIoControl.InputBufferLength, kMaximumInput);
    // The low two bits of an I/O control code select its transfer method: METHOD_NEITHER passes
    // the caller's pointer in Type3InputBuffer, and the other methods pass a system copy.
    const void* input = (request.code & 3) == METHOD_NEITHER
                            ? stack->Parameters.DeviceIoControl.Type3InputBuffer
                            : irp->AssociatedIrp.SystemBuffer;
    if (input != nullptr && length > 0) {
        request.input.resize(length);
        std::memcpy(request.input.data(), input, length);
    }
    NTSTATUS status = STATUS_SUCCESS;
    {
        std::lock_guard guard(manager.m_lock);
        // A refused request is still recorded, so tests can see that it was sent.
        if (request.code == manager.m_refusedCode)
            status = manager.m_refusal;
        manager.m_requests.push_back(std::move(request));
    }
    return Complete(irp, status);
}

} // namespace portman_test
