/*
 * Creates the driver's control device for the monitor link, which links once when it is built and
 * relinks on each IOCTL_MONITOR_RELINK.
 */
#include "driver/mirel/monitor_link_device.h"

#include "framework/driver_start.h"

RUXEN_IMPLEMENT_DYNCREATE(CMonitorLinkDevice, CDevice);

const CMonitorLinkDevice::DEVICE_INFO CMonitorLinkDevice::s_DeviceInfo = {0x80A2, 0, TRUE};

CMonitorLinkDevice::CMonitorLinkDevice(void* block) : CDevice(block) {
    if (!NT_SUCCESS(m_status))
        return;
    // A monitor that is not there yet is no failure: it relinks when it starts.
    m_connection.LinkMonitor();
    // Cleared only after a successful construction, so the device cannot be opened until the first
    // link attempt is done.
    GetDeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
}

NTSTATUS CMonitorLinkDevice::OnMjDeviceControl(IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    // Any other code fails with STATUS_INVALID_PARAMETER and returns no bytes.
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_MONITOR_RELINK)
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
    m_connection.LinkMonitor();
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}
