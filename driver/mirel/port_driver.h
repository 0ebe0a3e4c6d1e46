#pragma once
// CPortDriver: the one driver object of mirel. It creates the monitor link device, waits for
// the TCP/IP transport through TDI's binding notifications before it lets ports start their
// workers, creates one port device \Device\VavADA<n> per device node and stops every port at
// unload.
//
// The driver keeps a table of the device numbers its ports hold, so that finding a free name
// opens no port device: a number in the table is taken (opening its device would say so), and
// only a number outside it is tried by name, in case a device of someone else's has it.

#include "framework/driver.h"
#include "framework/spin_lock.h"
#include "framework/unicode_string.h"
#include "platform/tdi/tdi.h"

#include <atomic>

class CMonitorLinkDevice;
class CPortDevice;

class CPortDriver : public CDriver {
    RUXEN_DECLARE_DYNCREATE(CPortDriver)

public:
    // The highest device number a port may get, and so the most ports at once (0 to 254).
    static constexpr ULONG kMaxPortDevices = 255;

    explicit CPortDriver(void* block);
    // Deregisters from TDI and stops every port; the base deletes the devices.
    ~CPortDriver() override;

    NTSTATUS OnAddDevice(DEVICE_OBJECT* physicalDevice) override;
    // TDI's binding handler: "\Device\Ip" ready starts every port's worker.
    static void OnTdiBinding(TDI_PNP_OPCODE opcode, UNICODE_STRING* deviceName,
                             PWSTR multiSzBindList);
    // Deletes the link device (the last port device is going).
    void DeleteMonitorLink();
    // A port device is going: its number is free again.
    void ForgetPortDevice(CPortDevice* device);

    bool NetworkReady() const { return m_networkReady.load(); }
    CMonitorLinkDevice* MonitorLinkDevice() const { return m_linkDevice; }
    // The image's driver object.
    static CPortDriver* Get();

private:
    // Whether no device has `name` (opening it by name finds nothing).
    static bool IsDeviceNameFree(CUnicodeString& name);

    // Fills `held` with the ports of the table, each holding its remove lock, which the
    // caller releases; their count.
    ULONG HoldPorts(CPortDevice* (&held)[kMaxPortDevices]);

    // Set once by the binding handler and never cleared.
    std::atomic<bool> m_networkReady = false;
    HANDLE m_tdiBinding = nullptr;
    // Created by the constructor, deleted with the last port or the driver; Plug and Play's
    // thread only.
    CMonitorLinkDevice* m_linkDevice = nullptr;
    // The port device of each device number, or NULL; written by Plug and Play's thread, read
    // by it and by the binding handler, under m_portsLock.
    CFastMutex m_portsLock;
    CPortDevice* m_portsByNumber[kMaxPortDevices] = {};
};
