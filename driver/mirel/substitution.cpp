/*
 * Builds and runs the device that sits on top of the real COM port's stack. CreateSubstDevice
 * opens the COM name, checks what it leads to and has the driver construct a CPortSubstDevice from
 * a Target, whose constructor attaches above the real port. Create, read, write, device control
 * and queue lookups go straight to the virtual port. A close also goes there, except the close of
 * the worker's own file object, which is passed down. Power requests go down the stack and other
 * requests are refused; DeleteSubstDevice removes the device, and its destructor detaches it.
 */
#include "driver/mirel/substitution.h"

#include "driver/mirel/port_device.h"
#include "driver/mirel/port_driver.h"
#include "framework/driver_start.h"

RUXEN_IMPLEMENT_DYNCREATE(CPortSubstDevice, CDevice);

const CPortSubstDevice::DEVICE_INFO CPortSubstDevice::s_DeviceInfo = {FILE_DEVICE_SERIAL_PORT, 0,
                                                                      TRUE};

CPortSubstDevice::CPortSubstDevice(void* block) : CDevice(block) {
    // The Target's fields are stored before the status check, so m_port and m_attachFile are set
    // even on a device whose creation failed.
    auto* target = static_cast<Target*>(static_cast<DEVICE_CREATE_BLOCK*>(block)->Parameter);
    m_port = target->port;
    m_attachFile.store(target->attachFile);
    if (!NT_SUCCESS(m_status))
        return;
    if (!AttachAbove(target->realPort))
        return; // m_status says why
    DEVICE_OBJECT* self = GetDeviceObject();
    // Copies the real port's flags and adds buffered I/O and pageable power handling; clearing
    // DO_DEVICE_INITIALIZING afterwards lets the I/O manager send requests to the device.
    self->Flags |= target->realPort->Flags | DO_BUFFERED_IO | DO_POWER_PAGABLE;
    self->Flags &= ~DO_DEVICE_INITIALIZING;
    m_status = STATUS_SUCCESS;
}

CPortSubstDevice::~CPortSubstDevice() {
    Detach();
}

CRequestQueue* CPortSubstDevice::FindRequestQueue(IRP* irp) {
    // The requests it forwards wait in the virtual port's queues.
    return m_port->FindRequestQueue(irp);
}

NTSTATUS CPortSubstDevice::OnMjCreate(IRP* irp) {
    return m_port->OnMjCreate(irp);
}

NTSTATUS CPortSubstDevice::OnMjClose(IRP* irp) {
    FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    FILE_OBJECT* attachFile = m_attachFile.load();
    // The compare-exchange lets the worker's close be passed down at most once, even if two closes
    // race; every other file's close goes to the virtual port.
    if (file != nullptr && file == attachFile &&
        m_attachFile.compare_exchange_strong(attachFile, nullptr))
        return DefaultHandler(irp, STATUS_SUCCESS);
    return m_port->OnMjClose(irp);
}

NTSTATUS CPortSubstDevice::OnMjRead(IRP* irp) {
    return m_port->OnMjRead(irp);
}

NTSTATUS CPortSubstDevice::OnMjWrite(IRP* irp) {
    return m_port->OnMjWrite(irp);
}

NTSTATUS CPortSubstDevice::OnMjDeviceControl(IRP* irp) {
    return m_port->OnMjDeviceControl(irp);
}

NTSTATUS CPortSubstDevice::OnMjOther(IRP* irp) {
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_POWER) {
        // The next power request is allowed before this one is forwarded; with no lower device the
        // request is completed as a success.
        PoStartNextPowerIrp(irp);
        if (GetLowerDeviceObject() == nullptr)
            return CompleteRequest(irp, STATUS_SUCCESS);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(GetLowerDeviceObject(), irp);
    }
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

CPortSubstDevice* CreateSubstDevice(CPortDevice& port, NTSTATUS* status) {
    CUnicodeString name(u"\\DosDevices\\");
    CUnicodeString portName(port.Settings().PortName().c_str());
    name += portName;
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* realPort = nullptr;
    *status = IoGetDeviceObjectPointer(&name, FILE_ALL_ACCESS, &file, &realPort);
    if (!NT_SUCCESS(*status))
        return nullptr;
    // Only a serial port is taken over: a name that leads anywhere else (the port itself, a
    // disk, a network device) is left alone.
    CPortDriver* driver = CPortDriver::Get();
    if (realPort->DeviceType != FILE_DEVICE_SERIAL_PORT ||
        realPort->DriverObject == driver->GetDriverObject()) {
        ObDereferenceObject(file);
        *status = STATUS_OBJECT_TYPE_MISMATCH;
        return nullptr;
    }

    CPortSubstDevice::Target target{&port, realPort, file};
    auto* device = static_cast<CPortSubstDevice*>(
        driver->CreateDevice(&CPortSubstDevice::s_rtcCPortSubstDevice, nullptr, nullptr, &target));
    // Its close reaches the new top of the stack, which passes it down.
    ObDereferenceObject(file);
    *status = device != nullptr ? STATUS_SUCCESS : driver->GetStatus();
    return device;
}

void DeleteSubstDevice(CPortSubstDevice* device) {
    CDriver::DeleteDevice(device);
}
