#pragma once
// The steps that make a new virtual port device, the same for the automation library and the
// control-panel library: a private device set of the Ports class, the device (a free
// "Root\*VSP\nnnn" instance on Windows 9x, a generated ID on the NT kinds), its hardware ID, its
// registration, and on Windows 2000 and later the driver from vsp.inf. What the callers do with
// the new device (settings, installation, the outside NT 4.0 driver) stays theirs.

#include "devices/platform_code.h"
#include "platform/win32/setupapi.h"

#include <functional>

namespace vspdevices {

// One add in progress. A failed step is reported through the caller's report, with the step's
// name and the last error, and removes the device made so far; a device that the caller does
// not keep goes when the addition ends. The private set is destroyed then too.
class PortAddition {
public:
    using StepFailureReport = std::function<void(const char* step, DWORD code)>;

    PortAddition(HWND parent, StepFailureReport report);
    ~PortAddition();
    PortAddition(const PortAddition&) = delete;
    PortAddition& operator=(const PortAddition&) = delete;

    HDEVINFO Set() const { return m_set; }
    SP_DEVINFO_DATA* Device() { return &m_device; }

    // The private device set (the step "SetupDiCreateDeviceInfoList").
    bool Open();
    // The device made, given its hardware ID and, on the NT kinds, registered.
    bool CreateDevice(PlatformCode platform);
    // Windows 2000 and later: the driver path set to vsp.inf in the Windows folder, the driver
    // list built, the best compatible driver selected and its co-installers registered.
    bool PrepareInstallation();

    // The step failed: reported, and the device made so far goes. Always false.
    bool Fail(const char* step);
    void RemoveDevice();
    // The new device stays when the addition ends.
    void Keep() { m_created = false; }

private:
    bool CreateNineXDevice();
    bool CreateNtDevice();

    HWND m_parent;
    StepFailureReport m_report;
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{sizeof(SP_DEVINFO_DATA)};
    bool m_created = false; // made by this addition and neither removed nor kept yet
};

} // namespace vspdevices
