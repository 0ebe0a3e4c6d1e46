#pragma once
// CVxdPortDriver: the one global object of mirel-9x. It registers with VCOMM as the port
// driver of the virtual COM ports, keeps the ports VCOMM handed it (one PortEntry per device
// node, in order of registration), opens their port objects, and holds the link to the
// monitoring device tessil-9x.
//
// A port's entry lives from VCOMM's DC_Initialize for its node until the port is closed (its
// port object frees it) or the driver unloads. VCOMM keeps its own copy of the name, and the
// driver deregisters from VCOMM before it frees anything, so VCOMM never calls into a port
// or an entry that is gone.
//
// Concurrency: VCOMM's calls (DriverControl, PortOpen), port closes and the unload may come
// from different threads; m_lock guards the list and every entry's open-port field, and is
// never held while a port is built or destroyed.

#include "driver/core/core_sync.h"
#include "driver/core/monitor/monitor_link.h"
#include "platform/vmm/vcomm.h"
#include "platform/vmm/vxdldr.h"

#include <cstdint>
#include <memory>

class CVxdPort;

// One registered port; one zero-filled heap block with its name behind it.
struct PortEntry {
    PortEntry* next;
    PortEntry* prev;
    DEVNODE devnode;
    CVxdPort* openPort; // null while closed; guarded by the driver's lock
    std::uint32_t nameLength;
    char name[1]; // nameLength characters and a NUL
};

class CVxdPortDriver {
public:
    // Empties the list, fetches the transport (InitTdi), registers with VCOMM and links the
    // monitor. Neither failure stops the load: without the transport no port is registered,
    // without the monitor no record is posted.
    CVxdPortDriver();
    // Deregisters from VCOMM (which closes the open ports), then frees the entries.
    ~CVxdPortDriver();
    CVxdPortDriver(const CVxdPortDriver&) = delete;
    CVxdPortDriver& operator=(const CVxdPortDriver&) = delete;

    // The loaded driver; null outside load and unload.
    static CVxdPortDriver* Get();
    static void Create();
    static void Destroy();

    CMonitorLink& Monitor() { return m_monitor; }

    // Unlinks and frees the entry of a port that closes.
    void ReleaseEntry(PortEntry& entry);

private:
    static void DriverControl(ULONG function, DEVNODE devnode, ULONG_PTR dcRefData, ULONG allocBase,
                              ULONG allocIrq, const char* portName);
    static PortData* PortOpen(const char* portName, VMHANDLE vm, LONG* error);

    void Register(DEVNODE devnode, ULONG_PTR dcRefData, const char* portName);
    PortData* Open(const char* portName, LONG* error);
    // Under m_lock.
    PortEntry* FindPortByNameLocked(const char* name);
    PortEntry* FindPortByDevNodeLocked(DEVNODE devnode);
    void UnlinkLocked(PortEntry& entry);
    // Finds tessil-9x among the loaded devices and takes its record entry.
    bool LinkMonitor();

    std::unique_ptr<ICoreLock> m_lock = CreateCoreLock();
    PortEntry m_head{}; // the circular list's head counts as an element
    bool m_registered = false;
    CMonitorLink m_monitor;
    DDB* m_monitorDevice = nullptr; // tessil-9x while linked
};
