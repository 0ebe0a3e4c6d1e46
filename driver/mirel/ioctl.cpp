// The serial I/O-control set: dispatch by code, the initial serial state, and the forwarding of
// settings changes to the device server by the port's on-the-fly mode. The codes themselves are
// handled by group: ioctl_settings.cpp, ioctl_queries.cpp, private_codes.cpp.
#include "driver/core/pipeline/connection.h"
#include "driver/mirel/port_device.h"

namespace {

// A handler's answer for a request that is no longer the dispatcher's to complete (it was
// cancelled while it was being queued, and the queue completed it). A customer status that no
// caller ever sees.
constexpr NTSTATUS kCompletedElsewhere = static_cast<NTSTATUS>(0xE0FF0001);

void SyncAllItem(CConnection* connection, void*) {
    if (connection != nullptr && connection->OnFlyControl() != nullptr)
        connection->OnFlyControl()->SyncAll();
}

} // namespace

void CPortDevice::InitSerialState() {
    CSpinLockGuard port(m_portLock);
    m_serial = SerialState{};
    SERIAL_COMMPROP& properties = m_serial.properties;
    properties.PacketLength = sizeof(SERIAL_COMMPROP);
    properties.PacketVersion = 2;
    properties.ServiceMask = SERIAL_SP_SERIALCOMM;
    properties.MaxBaud = SERIAL_BAUD_USER;
    properties.ProvSubType = SERIAL_SP_RS232;
    properties.ProvCapabilities = 0xFF;
    properties.SettableParams = 0x7F;
    properties.SettableBaud = 0x10026B40;
    properties.SettableData = 0x0F;
    properties.SettableStopParity = 0x1F07;
}

NTSTATUS CPortDevice::OnMjDeviceControl(IRP* irp) {
    ULONG code = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode;
    ULONG_PTR information = 0;
    NTSTATUS status = HandleSerialControl(irp, code, &information);
    if (status == STATUS_PENDING)
        return status;
    if (status == kCompletedElsewhere)
        return STATUS_CANCELLED;
    return CompleteRequest(irp, status, information);
}

NTSTATUS CPortDevice::HandleSerialControl(IRP* irp, ULONG code, ULONG_PTR* information) {
    bool handled = false;
    NTSTATUS status = HandleLineControl(irp, code, information, &handled);
    if (!handled)
        status = HandleQueries(irp, code, information, &handled);
    if (!handled)
        status = HandlePrivateControl(irp, code, information, &handled);
    // Every other code, the comm-config, modem-control and FIFO codes included.
    return handled ? status : STATUS_INVALID_PARAMETER;
}

NTSTATUS CPortDevice::OnMjInternalDeviceControl(IRP* irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_SERIAL_INTERNAL_DO_WAIT_WAKE:
    case IOCTL_SERIAL_INTERNAL_CANCEL_WAIT_WAKE:
    case IOCTL_SERIAL_INTERNAL_BASIC_SETTINGS:
    case IOCTL_SERIAL_INTERNAL_RESTORE_SETTINGS:
        return CompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
    default:
        return CompleteRequest(irp, STATUS_INVALID_PARAMETER, 0);
    }
}

NTSTATUS CPortDevice::NotifySettingsChanged(IRP* irp) {
    switch (m_settings.EffectiveOnFly()) {
    case 1:
        PostWorkItem(*this, &SyncAllItem, this);
        return STATUS_SUCCESS;
    case 2: {
        // In order with the writes before it; the worker completes it with its commands'
        // status.
        NTSTATUS status = m_writeQueue.AddRequest(irp);
        WakeWorker();
        return status == STATUS_PENDING ? STATUS_PENDING : kCompletedElsewhere;
    }
    default:
        return STATUS_SUCCESS;
    }
}
