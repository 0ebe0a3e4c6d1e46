#pragma once
// The test driver on the framework: one function device per device node, named
// \Device\VavADA<n>, with the DOS link \DosDevices\VAVADA<n> and the COM-port device interface.

#include "framework/driver.h"
#include "framework/function_device.h"

// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
inline constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

class CVavDriver : public CDriver {
    RUXEN_DECLARE_DYNCREATE(CVavDriver)

public:
    explicit CVavDriver(void* block);
    NTSTATUS OnAddDevice(DEVICE_OBJECT* physicalDevice) override;

private:
    ULONG m_nextIndex = 0; // the next device's number; the Plug and Play thread only
};

class CVavDevice : public CPnPFunctionDevice {
    RUXEN_DECLARE_DYNCREATE(CVavDevice)

public:
    // Registers the COM-port interface; the device is ready to open when this returns.
    explicit CVavDevice(void* block);
    // Tells the test that the removal waits for handles, then removes.
    NTSTATUS OnPnPRemoveDevice(IRP* irp) override;
};
