#pragma once
// COM-port substitution: a virtual port whose `Subst` is 1 takes over the existing COM port of
// its name. Its worker attaches CPortSubstDevice on top of the real port's device stack; every
// open of the COM name then reaches the top device, which hands the serial requests to the
// virtual port. When the worker ends the device goes and the real port answers again.

#include "framework/device.h"

#include <atomic>

class CPortDevice;

class CPortSubstDevice : public CDevice {
    RUXEN_DECLARE_DYNCREATE(CPortSubstDevice)

public:
    static const DEVICE_INFO s_DeviceInfo;

    // The construction parameter.
    struct Target {
        CPortDevice* port;
        DEVICE_OBJECT* realPort; // the top of the real port's stack
        FILE_OBJECT* attachFile; // the worker's own handle on it, closed once attached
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

private:
    CPortDevice* m_port;
    // The file object through which the worker found the real port, while it is open: its
    // close reaches this device once attached and goes down to the real port, which opened
    // it. Told apart by the file object rather than by a flag that the worker clears after
    // the close, so that an application's handle opened and closed in between still reaches
    // the virtual port both ways. Set by the constructor, cleared by that close (the worker).
    std::atomic<FILE_OBJECT*> m_attachFile;
};

// Attaches above the real COM port of the port's name; null (with the reason in `status`)
// when the port is missing, busy or not a serial port. The port's worker only. The reason is
// not the port's own status: the worker runs while Plug and Play completes the start request
// with that status, which a failed attempt must not change.
CPortSubstDevice* CreateSubstDevice(CPortDevice& port, NTSTATUS* status);
void DeleteSubstDevice(CPortSubstDevice* device);
