/*
 * Carries out the steps of adding a virtual port device on one private Ports-class device set.
 * Open must come first, since every later step works on m_set; CreateDevice then makes the device,
 * and PrepareInstallation points the driver search at vsp.inf. Every failing step goes through
 * Fail, which reports and removes the device, so a step only has to return its result. m_created
 * tracks whether the device still belongs to the addition; Keep hands it over, otherwise the
 * destructor removes it.
 */
#include "devices/port_addition.h"

#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vspdevices {

namespace {

// "*VSP" and two NULs, the 7 bytes the tools write (the literal adds its own NUL).
constexpr char kHardwareId[] = "*VSP\0\0";
constexpr char kDeviceDescription[] = "Virtual Serial Port";
constexpr int kHighestNineXInstance = 254;

} // namespace

PortAddition::PortAddition(HWND parent, StepFailureReport report)
    : m_parent(parent), m_report(std::move(report)) {}

// The device is removed before the set is destroyed, because the removal needs both m_set and
// m_device.
PortAddition::~PortAddition() {
    RemoveDevice();
    if (m_set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(m_set);
}

bool PortAddition::Open() {
    // Flags 0 without DIGCF_PRESENT takes in Ports-class devices that are not present as well.
    m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, m_parent, 0);
    return m_set != INVALID_HANDLE_VALUE || Fail("SetupDiCreateDeviceInfoList");
}

bool PortAddition::Fail(const char* step) {
    // The last error is read before the report and the removal, either of which may change it.
    DWORD code = GetLastError();
    m_report(step, code);
    RemoveDevice();
    return false;
}

void PortAddition::RemoveDevice() {
    // Only a device made here and not yet kept is removed. Clearing the flag makes a later call do
    // nothing, as when Fail is followed by the destructor.
    if (m_created)
        SetupDiCallClassInstaller(DIF_REMOVE, m_set, &m_device);
    m_created = false;
}

bool PortAddition::CreateDevice(PlatformCode platform) {
    const bool nineX = IsWindows9x(platform);
    if (!(nineX ? CreateNineXDevice() : CreateNtDevice()))
        return false;
    if (!SetupDiSetDeviceRegistryPropertyA(m_set, &m_device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(kHardwareId),
                                           sizeof kHardwareId))
        return Fail("SetupDiSetDeviceRegistryProperty");
    // Windows 9x knows the device without a registration.
    if (!nineX && !SetupDiRegisterDeviceInfo(m_set, &m_device, 0, nullptr, nullptr, nullptr))
        return Fail("SetupDiRegisterDeviceInfo");
    return true;
}

bool PortAddition::CreateNineXDevice() {
    char id[32] = {};
    bool free = false;
    // The first instance that cannot be opened is taken. With 0000 and 0001 existing, the loop
    // stops after probing 0002, and id still holds "Root\*VSP\0002" for the create call.
    for (int instance = 0; instance <= kHighestNineXInstance && !free; ++instance) {
        std::snprintf(id, sizeof id, "Root\\*VSP\\%04d", instance);
        SP_DEVINFO_DATA probe{sizeof probe};
        free = !SetupDiOpenDeviceInfoA(m_set, id, nullptr, 0, &probe);
    }
    // All 255 names, 0000 to 0254, are taken.
    if (!free) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return Fail("Unable to find free device name");
    }
    if (!SetupDiCreateDeviceInfoA(m_set, id, &GUID_DEVCLASS_PORTS, kDeviceDescription, m_parent, 0,
                                  &m_device))
        return Fail("SetupDiCreateDeviceInfo");
    m_created = true;
    return true;
}

bool PortAddition::CreateNtDevice() {
    // DICD_GENERATE_ID makes setupapi choose a unique instance under "*VSP", so the NT kinds need
    // no probing.
    if (!SetupDiCreateDeviceInfoA(m_set, "*VSP", &GUID_DEVCLASS_PORTS, kDeviceDescription, m_parent,
                                  DICD_GENERATE_ID, &m_device))
        return Fail("SetupDiCreateDeviceInfo");
    m_created = true;
    return true;
}

bool PortAddition::PrepareInstallation() {
    SP_DEVINSTALL_PARAMS_A params{sizeof params};
    if (!SetupDiGetDeviceInstallParamsA(m_set, &m_device, &params))
        return Fail("SetupDiGetDeviceInstallParams");
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    std::string infPath = std::string(folder) + "\\Inf\\vsp.inf";
    // The copy below takes the terminating NUL as well, so a path of n characters needs n+1 bytes
    // of the fixed DriverPath buffer; hence >=.
    if (infPath.size() >= sizeof params.DriverPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return Fail("SetupDiSetDeviceInstallParams");
    }
    std::memcpy(params.DriverPath, infPath.c_str(), infPath.size() + 1);
    // DI_ENUMSINGLEINF limits the driver search to the one INF named in DriverPath.
    params.Flags |= DI_ENUMSINGLEINF;
    if (!SetupDiSetDeviceInstallParamsA(m_set, &m_device, &params))
        return Fail("SetupDiSetDeviceInstallParams");
    // The order matters: the compatible-driver list must exist before the best driver is selected,
    // and the co-installers are registered for the driver so selected.
    if (!SetupDiBuildDriverInfoList(m_set, &m_device, SPDIT_COMPATDRIVER))
        return Fail("SetupDiBuildDriverInfoList");
    if (!SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, m_set, &m_device))
        return Fail("SetupDiSelectBestCompatDrv");
    if (!SetupDiCallClassInstaller(DIF_REGISTER_COINSTALLERS, m_set, &m_device))
        return Fail("SetupDiRegisterCoDeviceInstallers");
    return true;
}

} // namespace vspdevices
