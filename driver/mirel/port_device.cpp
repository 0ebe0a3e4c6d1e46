// CPortDevice: construction, destruction, and the requests that need no file of their own.
#include "driver/mirel/port_device.h"

#include "driver/core/settings/port_status.h"
#include "driver/mirel/monitor_link_device.h"
#include "driver/mirel/port_driver.h"
#include "driver/mirel/substitution.h"
#include "framework/driver_start.h"

RUXEN_IMPLEMENT_DYNCREATE(CPortDevice, CPnPFunctionDevice);

// Serial port, exclusive: a second open of the port fails while one handle is open.
const CPortDevice::DEVICE_INFO CPortDevice::s_DeviceInfo = {FILE_DEVICE_SERIAL_PORT, 0, TRUE};

CPortDevice::CPortDevice(void* block)
    : CPnPFunctionDevice(block), m_keySource(GetPhysicalDeviceObject()),
      m_workSignal(CreateCoreSemaphore()), m_workList(*m_workSignal),
      m_readQueue(this, static_cast<CRequestQueue::START_IO_ROUTINE>(&CPortDevice::StartRead),
                  static_cast<CRequestQueue::IDLE_ROUTINE>(&CPortDevice::OnReadQueueIdle), nullptr,
                  FALSE),
      m_writeQueue(this, static_cast<CRequestQueue::START_IO_ROUTINE>(&CPortDevice::StartWrite),
                   static_cast<CRequestQueue::IDLE_ROUTINE>(&CPortDevice::OnWriteQueueIdle),
                   nullptr, TRUE) {
    m_settings.SetKeySource(&m_keySource);
    if (!NT_SUCCESS(m_status))
        return;
    if (!RegisterInterface(&GUID_DEVINTERFACE_COMPORT))
        return; // m_status says why; the framework deletes the device
    InitSerialState();
    m_settings.SetDefaults();
    if (!m_ring.Setup(nullptr, kReceiveRingSize)) {
        m_status = STATUS_INSUFFICIENT_RESOURCES;
        WriteLastError(kLastErrorOutOfMemory);
        return;
    }
    GetDeviceObject()->Flags |= DO_BUFFERED_IO;
    GetDeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
    m_status = STATUS_SUCCESS;
}

CPortDevice::~CPortDevice() {
    // The worker is stopped by now (StopDevice came first); the monitor link goes with the last
    // port: only this device and the link device are left in the driver's list.
    StopPortThread();
    CPortDriver* driver = CPortDriver::Get();
    if (driver != nullptr) {
        driver->ForgetPortDevice(this);
        int devices = 0;
        void* position = driver->GetFirstDevicePosition();
        while (position != nullptr) {
            driver->GetNextDevice(position);
            ++devices;
        }
        if (devices <= 2)
            driver->DeleteMonitorLink();
    }
    m_readIntervalTimer.Cancel();
    m_readTotalTimer.Cancel();
    m_xoffTimer.Cancel();
    m_writeTotalTimer.Cancel();
    m_readQueue.CancelAllRequests();
    m_writeQueue.CancelAllRequests();
    DeleteConfigDoorName();
}

CRequestQueue* CPortDevice::FindRequestQueue(IRP* irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_READ:
        return &m_readQueue;
    case IRP_MJ_WRITE:
        return &m_writeQueue;
    default:
        return nullptr;
    }
}

NTSTATUS CPortDevice::OnMjFlushBuffers(IRP* irp) {
    return CompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS CPortDevice::OnMjOther(IRP* irp) {
    UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    if (major == IRP_MJ_QUERY_INFORMATION || major == IRP_MJ_SET_INFORMATION)
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

CMonitorLink* CPortDevice::MonitorLink() {
    CPortDriver* driver = CPortDriver::Get();
    if (driver == nullptr || driver->MonitorLinkDevice() == nullptr)
        return nullptr;
    return &driver->MonitorLinkDevice()->Link();
}

SerialLineState CPortDevice::SerialLine() {
    CSpinLockGuard port(m_portLock);
    SerialLineState line;
    line.baudRate = m_serial.baudRate;
    line.stopBits = m_serial.lineControl.StopBits;
    line.parity = m_serial.lineControl.Parity;
    line.wordLength = m_serial.lineControl.WordLength;
    line.controlHandShake = m_serial.handflow.ControlHandShake;
    line.flowReplace = m_serial.handflow.FlowReplace;
    line.dtr = (m_serial.dtrRts & SERIAL_DTR_STATE) != 0;
    line.rts = (m_serial.dtrRts & SERIAL_RTS_STATE) != 0;
    return line;
}

ULONG CPortDevice::BytesInRing() {
    CoreLockGuard guard(m_ring.Lock());
    return m_ring.Count();
}

CPortDevice* CPortDevice::FromAnyDevice(DEVICE_OBJECT* device) {
    CPortDriver* driver = CPortDriver::Get();
    // Only the devices of this driver carry its objects in their extensions.
    if (device == nullptr || driver == nullptr || device->DriverObject != driver->GetDriverObject())
        return nullptr;
    // The classes are compared by their records: they have no subclasses.
    CDevice* object = CDevice::FromDeviceObject(device);
    if (object->GetRuntimeClass() == &CPortDevice::s_rtcCPortDevice)
        return static_cast<CPortDevice*>(object);
    if (object->GetRuntimeClass() == &CPortSubstDevice::s_rtcCPortSubstDevice)
        return static_cast<CPortSubstDevice*>(object)->Port();
    return nullptr;
}
