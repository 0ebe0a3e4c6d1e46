#pragma once
// CMonitorLinkDevice: the driver's control device \Device\tessillink (DOS name
// \DosDevices\tessillink). It holds the driver's link to the monitoring driver tessil, tries to
// link once when it is created, and links again when a tool sends IOCTL_MONITOR_RELINK (the
// monitor started after the driver).

#include "driver/core/monitor/monitor_link.h"
#include "driver/nt/nt_monitor_link.h"
#include "framework/device.h"

class CMonitorLinkDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CMonitorLinkDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    explicit CMonitorLinkDevice(void* block);
    NTSTATUS OnMjDeviceControl(IRP* irp) override;

    CMonitorLink& Link() { return m_link; }

private:
    CMonitorLink m_link;
    NtMonitorConnection m_connection{m_link}; // after m_link: released before it
};
