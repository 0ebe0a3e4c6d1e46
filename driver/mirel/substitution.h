#pragma once
// COM-port substitution: a virtual port whose `Subst` is 1 takes over the existing COM port of
// its name. Its worker attaches CPortSubstDevice on top of the real port's device stack; every
// open of the COM name then reaches the top device, which hands the serial requests to the
// virtual port. When the worker ends the device goes and the real port answers again.

#include "framework/device.h"

class CPortDevice;

class CPortSubstDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CPortSubstDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    // The construction parameter.
    struct Target {
        CPortDevice* port;
        DEVICE_OBJECT* realPort; // the top of the real port's stack
    };

    // block: a DEVICE_CREATE_BLOCK whose parameter is a Target.
    explicit CPortSubstDevice(void* block);
    ~CPortSubstDevice() override;

    CRequestQueue* FindRequestQueue(IRP* irp) override;
    NTSTATUS OnMjCreate(IRP* irp) override;
    NTSTATUS OnMjClose(IRP* irp) override;
    NTSTATUS OnMjRead(IRP* irp) override;
    NTSTATUS OnMjWrite(IRP* irp) override;
    NTSTATUS OnMjDeviceControl(IRP* irp) override;
    NTSTATUS OnMjOther(IRP* irp) override;

    CPortDevice* Port() const { return m_port; }
    void AttachDone() { m_attaching = false; }

private:
    CPortDevice* m_port;
    // Set while the worker attaches: the close of the file object used to find the real port
    // goes down to the real port. The worker only.
    bool m_attaching = true;
};

// Attaches above the real COM port of the port's name; null (with the reason in the port's
// status) when the port is missing, busy or not a serial port. The port's worker only.
CPortSubstDevice* CreateSubstDevice(CPortDevice& port);
void DeleteSubstDevice(CPortSubstDevice* device);
