#include "driver/mirel/port_driver.h"

#include "driver/mirel/monitor_link_device.h"
#include "driver/mirel/port_device.h"
#include "framework/driver_start.h"

RUXEN_IMPLEMENT_DYNCREATE(CPortDriver, CDriver);
RUXEN_DRIVER_CLASS(CPortDriver)

namespace {

// The image's driver object from the start of its construction to the start of its
// destruction: TDI may report the IP transport ready while the constructor registers, before
// the start code has taken the object. Written on the Plug and Play thread only.
CPortDriver* g_portDriver = nullptr;

} // namespace

CPortDriver* CPortDriver::Get() {
    return g_portDriver;
}

CPortDriver::CPortDriver(void* block) : CDriver(block) {
    g_portDriver = this;
    if (!NT_SUCCESS(m_status))
        return;
    m_linkDevice = static_cast<CMonitorLinkDevice*>(
        CreateDevice(&CMonitorLinkDevice::s_rtcCMonitorLinkDevice, u"\\Device\\tessillink",
                     u"\\DosDevices\\tessillink"));
    // Without the link device the driver registers with nobody: no worker ever starts.
    if (m_linkDevice == nullptr)
        return;

    TDI_CLIENT_INTERFACE_INFO client{};
    client.MajorTdiVersion = TDI_CURRENT_MAJOR_VERSION;
    client.MinorTdiVersion = TDI_CURRENT_MINOR_VERSION;
    client.ClientName = GetRegistryPath();
    client.BindingHandler = &CPortDriver::OnTdiBinding;
    m_status = TdiRegisterPnPHandlers(&client, sizeof(client), &m_tdiBinding);
    if (!NT_SUCCESS(m_status))
        m_tdiBinding = nullptr;
}

CPortDriver::~CPortDriver() {
    if (m_tdiBinding != nullptr)
        TdiDeregisterPnPHandlers(m_tdiBinding);
    m_tdiBinding = nullptr;
    void* position = GetFirstDevicePosition();
    while (position != nullptr) {
        CDevice* device = GetNextDevice(position);
        if (device->GetRuntimeClass() == &CPortDevice::s_rtcCPortDevice)
            static_cast<CPortDevice*>(device)->StopDevice();
    }
    // The link device goes first, so that no port's destructor finds it; the port devices'
    // destructors still ask for the driver, whose pointer goes only when they are gone.
    DeleteMonitorLink();
    DeleteAllDevices();
    g_portDriver = nullptr;
}

NTSTATUS CPortDriver::OnAddDevice(DEVICE_OBJECT* physicalDevice) {
    CUnicodeString name;
    ULONG number = 0;
    for (; number < kMaxPortDevices; ++number) {
        // A number of the table is taken: its device is one of ours.
        if (m_portsByNumber[number] != nullptr)
            continue;
        name.Format(u"\\Device\\VavADA%d", number);
        if (name.IsEmpty())
            return STATUS_INSUFFICIENT_RESOURCES;
        if (IsDeviceNameFree(name))
            break;
    }
    if (number == kMaxPortDevices)
        return STATUS_NO_MORE_ENTRIES;
    m_status = STATUS_SUCCESS;
    CDevice* device = CreateDevice(&CPortDevice::s_rtcCPortDevice, &name,
                                   static_cast<UNICODE_STRING*>(nullptr), physicalDevice);
    if (device != nullptr) {
        CFastMutexUnsafeGuard ports(m_portsLock);
        m_portsByNumber[number] = static_cast<CPortDevice*>(device);
    }
    return m_status;
}

bool CPortDriver::IsDeviceNameFree(CUnicodeString& name) {
    // Only a name nobody has is free: an open that fails for another reason counts as taken.
    FILE_OBJECT* file = nullptr;
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = IoGetDeviceObjectPointer(&name, FILE_READ_DATA, &file, &device);
    if (NT_SUCCESS(status))
        ObDereferenceObject(file);
    return status == STATUS_OBJECT_NAME_NOT_FOUND;
}

void CPortDriver::ForgetPortDevice(CPortDevice* device) {
    CFastMutexUnsafeGuard ports(m_portsLock);
    for (CPortDevice*& entry : m_portsByNumber)
        if (entry == device)
            entry = nullptr;
}

ULONG CPortDriver::HoldPorts(CPortDevice* (&held)[kMaxPortDevices]) {
    // A port in the table is whole until its destructor has taken it out, which waits for
    // this lock; its remove lock then keeps it after the lock is released.
    CFastMutexUnsafeGuard ports(m_portsLock);
    ULONG count = 0;
    for (CPortDevice* port : m_portsByNumber)
        if (port != nullptr && NT_SUCCESS(port->AcquireRemoveLock()))
            held[count++] = port;
    return count;
}

void CPortDriver::OnTdiBinding(TDI_PNP_OPCODE opcode, UNICODE_STRING* deviceName, PWSTR) {
    CPortDriver* driver = Get();
    if (driver == nullptr || opcode != TDI_PNP_OP_PROVIDERREADY || deviceName == nullptr)
        return;
    UNICODE_STRING ip;
    RtlInitUnicodeString(&ip, u"\\Device\\Ip");
    if (!RtlEqualUnicodeString(deviceName, &ip, FALSE))
        return;
    // A port that Plug and Play starts from here on finds the network ready and starts its own
    // worker; the ports there now start theirs from a snapshot, outside the table's lock,
    // since a start waits for the worker to build its pipeline.
    driver->m_networkReady.store(true);
    CPortDevice* ports[kMaxPortDevices];
    ULONG count = driver->HoldPorts(ports);
    for (ULONG i = 0; i < count; ++i) {
        ports[i]->StartWorkerOnNetwork();
        ports[i]->ReleaseRemoveLock();
    }
}

void CPortDriver::DeleteMonitorLink() {
    if (m_linkDevice == nullptr)
        return;
    DeleteDevice(m_linkDevice);
    m_linkDevice = nullptr;
}
