#pragma once
// The Windows 2000/XP form of linking to the monitoring driver: open its device
// \Device\tessil, send IOCTL_MONITOR_GET_ENTRY with the link's answer entry, and take the
// record entry and the kind mask it returns. The device's file object is kept while linked.

#include "driver/core/monitor/monitor_link.h"
#include "platform/kernel/ntddk.h"

class NtMonitorConnection {
public:
    explicit NtMonitorConnection(CMonitorLink& link) : m_link(link) {}
    // Releases the monitoring driver's file object.
    ~NtMonitorConnection();
    NtMonitorConnection(const NtMonitorConnection&) = delete;
    NtMonitorConnection& operator=(const NtMonitorConnection&) = delete;

    // Already linked: true. False (with the reason in Status()) when the monitoring driver's
    // device cannot be opened or refuses the request; the link stays unlinked.
    bool LinkMonitor();
    NTSTATUS Status() const { return m_status; }

private:
    CMonitorLink& m_link;
    FILE_OBJECT* m_file = nullptr; // referenced while linked; changed only by LinkMonitor
    NTSTATUS m_status = STATUS_SUCCESS;
};
