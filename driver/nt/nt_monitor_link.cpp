/*
 * Links a CMonitorLink to the monitoring driver. It opens the driver's device by name, sends one
 * synchronous device control carrying the link's answer point, and hands the returned entry to the
 * link. The device's file object is kept only on success and is released by the destructor.
 */
#include "driver/nt/nt_monitor_link.h"

NtMonitorConnection::~NtMonitorConnection() {
    if (m_file != nullptr)
        ObDereferenceObject(m_file);
}

bool NtMonitorConnection::LinkMonitor() {
    if (m_link.IsLinked())
        return true;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"\\Device\\tessil");
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
    m_status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &device);
    if (!NT_SUCCESS(m_status))
        return false;

    MonitorAnswerPoint answerPoint = m_link.AnswerPoint();
    MonitorEntryPoints entry;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_MONITOR_GET_ENTRY, device, &answerPoint,
                                             sizeof(answerPoint), &entry, sizeof(entry), FALSE,
                                             &done, &statusBlock);
    if (irp == nullptr) {
        ObDereferenceObject(file);
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        return false;
    }
    m_status = IoCallDriver(device, irp);
    // A pending request is waited for, and its final status is then read from the status block.
    if (m_status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        m_status = statusBlock.Status;
    }
    if (!NT_SUCCESS(m_status) || !m_link.Link(entry)) {
        ObDereferenceObject(file);
        // A refused link after a successful request is reported as STATUS_INVALID_PARAMETER.
        if (NT_SUCCESS(m_status))
            m_status = STATUS_INVALID_PARAMETER;
        return false;
    }
    m_file = file;
    return true;
}
