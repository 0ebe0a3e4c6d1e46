#include "driver9x/mirel9x/port_driver.h"

#include "driver/core/core_memory.h"
#include "driver9x/binding/vtdi_sockets.h"
#include "driver9x/mirel9x/vxd_port.h"
#include "driver9x/runtime/monitor_codes.h"
#include "platform/vmm/vxdldr.h"

#include <cstring>
#include <strings.h>

namespace {

// Built by the load, destroyed by the unload; both run one at a time.
CVxdPortDriver* g_driver = nullptr;

// The longest port name VCOMM hands a driver.
constexpr std::size_t kLongestPortName = 255;

bool SameName(const char* a, const char* b) {
    return ::strcasecmp(a, b) == 0;
}

} // namespace

CVxdPortDriver* CVxdPortDriver::Get() {
    return g_driver;
}

void CVxdPortDriver::Create() {
    g_driver = CoreNew<CVxdPortDriver>();
}

void CVxdPortDriver::Destroy() {
    CVxdPortDriver* driver = g_driver;
    CoreDelete(driver);
    g_driver = nullptr;
}

CVxdPortDriver::CVxdPortDriver() {
    m_head.next = &m_head;
    m_head.prev = &m_head;
    if (!InitTdi())
        return;
    // The driver object is published before VCOMM calls back into it.
    g_driver = this;
    m_registered = _VCOMM_Register_Port_Driver(&CVxdPortDriver::DriverControl) != FALSE;
    if (m_registered)
        LinkMonitor();
}

CVxdPortDriver::~CVxdPortDriver() {
    // VCOMM closes the ports that are open (each frees its entry) and calls no procedure of
    // this driver afterwards.
    if (m_registered)
        _VCOMM_Deregister_Port_Driver(&CVxdPortDriver::DriverControl);
    // No port is left to post or ask: the monitor may forget this driver's answer entry.
    if (m_monitorDevice != nullptr) {
        DIOCParams parameters{};
        parameters.dwIoControlCode = IOCTL_MONITOR_UNLINK;
        m_monitorDevice->Control_Proc(W32_DEVICEIOCONTROL, &parameters);
    }
    CoreLockGuard guard(*m_lock);
    while (m_head.next != &m_head) {
        PortEntry* entry = m_head.next;
        UnlinkLocked(*entry);
        CoreFree(entry);
    }
}

void CVxdPortDriver::DriverControl(ULONG function, DEVNODE devnode, ULONG_PTR dcRefData, ULONG,
                                   ULONG, const char* portName) {
    if (function != DC_Initialize || g_driver == nullptr || portName == nullptr)
        return;
    g_driver->Register(devnode, dcRefData, portName);
}

void CVxdPortDriver::Register(DEVNODE devnode, ULONG_PTR dcRefData, const char* portName) {
    std::size_t length = ::strnlen(portName, kLongestPortName + 1);
    if (length == 0 || length > kLongestPortName)
        return;
    PortEntry* entry = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        if (FindPortByDevNodeLocked(devnode) != nullptr)
            return;
        entry = static_cast<PortEntry*>(CoreAllocate(sizeof(PortEntry) + length));
        if (entry == nullptr)
            return;
        entry->devnode = devnode;
        entry->nameLength = static_cast<std::uint32_t>(length);
        std::memcpy(entry->name, portName, length);
        entry->name[length] = '\0';
        entry->prev = m_head.prev;
        entry->next = &m_head;
        m_head.prev->next = entry;
        m_head.prev = entry;
    }
    // VCOMM copies the name; its result changes nothing here.
    _VCOMM_Add_Port(dcRefData, &CVxdPortDriver::PortOpen, entry->name);
}

PortData* CVxdPortDriver::PortOpen(const char* portName, VMHANDLE, LONG* error) {
    if (g_driver == nullptr || portName == nullptr) {
        *error = IE_HARDWARE;
        return nullptr;
    }
    return g_driver->Open(portName, error);
}

PortData* CVxdPortDriver::Open(const char* portName, LONG* error) {
    PortEntry* entry = nullptr;
    {
        CoreLockGuard guard(*m_lock);
        entry = FindPortByNameLocked(portName);
        if (entry == nullptr) {
            *error = IE_HARDWARE;
            return nullptr;
        }
        if (entry->openPort != nullptr) {
            *error = IE_OPEN;
            return nullptr;
        }
    }
    // VCOMM opens one port at a time, so no second open of this entry races with this one.
    CVxdPort* port = CoreNew<CVxdPort>(*entry);
    if (port == nullptr) {
        *error = IE_MEMORY;
        return nullptr;
    }
    if (!port->Ready()) {
        // The port has written LastError 8; the entry stays registered and closed.
        CoreDelete(port);
        *error = IE_MEMORY;
        return nullptr;
    }
    {
        CoreLockGuard guard(*m_lock);
        entry->openPort = port;
    }
    port->Start();
    return port->Handle();
}

void CVxdPortDriver::ReleaseEntry(PortEntry& entry) {
    CoreLockGuard guard(*m_lock);
    UnlinkLocked(entry);
    CoreFree(&entry);
}

PortEntry* CVxdPortDriver::FindPortByNameLocked(const char* name) {
    for (PortEntry* entry = m_head.next; entry != &m_head; entry = entry->next)
        if (SameName(entry->name, name))
            return entry;
    return nullptr;
}

PortEntry* CVxdPortDriver::FindPortByDevNodeLocked(DEVNODE devnode) {
    for (PortEntry* entry = m_head.next; entry != &m_head; entry = entry->next)
        if (entry->devnode == devnode)
            return entry;
    return nullptr;
}

void CVxdPortDriver::UnlinkLocked(PortEntry& entry) {
    if (entry.next == nullptr)
        return;
    entry.prev->next = entry.next;
    entry.next->prev = entry.prev;
    entry.next = nullptr;
    entry.prev = nullptr;
    entry.openPort = nullptr;
}

bool CVxdPortDriver::LinkMonitor() {
    for (VxdDeviceInfo* device = VXDLDR_GetDeviceList(); device != nullptr; device = device->Next) {
        if (device->ModuleName == nullptr || !SameName(device->ModuleName, "TESSIL"))
            continue;
        if (device->Ddb == nullptr || device->Ddb->Control_Proc == nullptr)
            return false;
        // The monitor answers questions through the link's answer entry, by their ids.
        MonitorAnswerPoint answer = m_monitor.AnswerPoint();
        MonitorEntryPoints entry;
        DIOCParams parameters{};
        parameters.dwIoControlCode = IOCTL_MONITOR_GET_ENTRY;
        parameters.lpvInBuffer = &answer;
        parameters.cbInBuffer = sizeof(answer);
        parameters.lpvOutBuffer = &entry;
        parameters.cbOutBuffer = sizeof(entry);
        if (device->Ddb->Control_Proc(W32_DEVICEIOCONTROL, &parameters) != 0)
            return false;
        m_monitorDevice = device->Ddb;
        return m_monitor.Link(entry);
    }
    return false;
}
