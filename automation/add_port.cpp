// AddPort: a new virtual port device, made the way each platform makes one.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "automation/port_name.h"
#include "platform/com/unknown.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/cfgmgr32.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/version.h"

#include <cstdio>
#include <cstring>

namespace portman {

namespace {

using vsp::com::ComPtr;

// "*VSP" and two NULs, the 7 bytes the tools write (the literal adds its own NUL).
constexpr char kHardwareId[] = "*VSP\0\0";
constexpr char kDeviceDescription[] = "Virtual Serial Port";
constexpr int kHighestNineXInstance = 254;

// One add in progress: its private device set and the device it made, removed again on every
// reported failure.
class PortAddition {
public:
    explicit PortAddition(HWND parent) : m_parent(parent) {}
    ~PortAddition() {
        if (m_set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_set);
    }
    PortAddition(const PortAddition&) = delete;
    PortAddition& operator=(const PortAddition&) = delete;

    HDEVINFO Set() const { return m_set; }
    SP_DEVINFO_DATA* Device() { return &m_device; }
    bool Open() {
        m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, m_parent, 0);
        return m_set != INVALID_HANDLE_VALUE || Fail("SetupDiCreateDeviceInfoList");
    }
    void Created() { m_created = true; }
    // Message 106 naming the step with the last error; the device made so far goes.
    bool Fail(const char* step) {
        ReportStepFailure(kMessagePortNotAdded, step, GetLastError(), IPortManager::kIid);
        RemoveDevice();
        return false;
    }
    void RemoveDevice() {
        if (m_created)
            SetupDiCallClassInstaller(DIF_REMOVE, m_set, &m_device);
        m_created = false;
    }

private:
    HWND m_parent;
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{sizeof(SP_DEVINFO_DATA)};
    bool m_created = false;
};

// The record into the new device's key, its substitution and its SERIALCOMM entry; failures
// of these do not stop the add.
void StoreRecord(PortSettings* record, PortAddition& addition, std::string* name) {
    *name = vsp::ToAnsi(record->portName);
    ExchangeDeviceRegistry(record, Exchange::Save, addition.Set(), addition.Device());
    if (record->subst != 0)
        SetPortSubstitution(*name, true);
    UpdateSerialCommMap(*name, true);
}

// Takes back what StoreRecord wrote outside the device key when the add fails afterwards: the
// substitution list entry, and the SERIALCOMM value of a port that substitutes nothing (a
// substituted standard port keeps its own).
void UndoRecord(const PortSettings& record, const std::string& name) {
    if (record.subst != 0)
        SetPortSubstitution(name, false);
    else
        UpdateSerialCommMap(name, false);
}

enum class Dialog { Completed, Cancelled, Failed };

// The properties dialog of a detached port object for the new device.
Dialog RunPropertiesDialog(PortManager& manager, PortAddition& addition) {
    ComPtr<IVSPort> port;
    if (FAILED(manager.GetPortObject(addition.Set(), addition.Device(), port.Receive())) || !port)
        return Dialog::Failed;
    HRESULT result = port->DoPropertiesDialog();
    if (result == S_FALSE)
        return Dialog::Cancelled;
    return SUCCEEDED(result) ? Dialog::Completed : Dialog::Failed;
}

// Without a settings record: the dialog gives the settings, or defaults stand in for them.
// False when the dialog was cancelled (the device is gone then).
bool SettingsByDialog(PortManager& manager, PortAddition& addition, std::string* name) {
    switch (RunPropertiesDialog(manager, addition)) {
    case Dialog::Cancelled:
        addition.RemoveDevice();
        return false;
    case Dialog::Completed:
        *name = ReadDevicePortName(addition.Set(), addition.Device());
        return true;
    case Dialog::Failed:
        break;
    }
    PortSettings defaults;
    SetDefaults(&defaults, PickName::Yes);
    StoreRecord(&defaults, addition, name);
    return true;
}

bool CreateNineXDevice(PortAddition& addition) {
    char id[32] = {};
    bool free = false;
    for (int instance = 0; instance <= kHighestNineXInstance && !free; ++instance) {
        std::snprintf(id, sizeof id, "Root\\*VSP\\%04d", instance);
        SP_DEVINFO_DATA probe{sizeof probe};
        free = !SetupDiOpenDeviceInfoA(addition.Set(), id, nullptr, 0, &probe);
    }
    if (!free) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return addition.Fail("Unable to find free device name");
    }
    if (!SetupDiCreateDeviceInfoA(addition.Set(), id, &GUID_DEVCLASS_PORTS, kDeviceDescription,
                                  nullptr, 0, addition.Device()))
        return addition.Fail("SetupDiCreateDeviceInfo");
    addition.Created();
    return true;
}

bool CreateNtDevice(PortAddition& addition, HWND parent) {
    if (!SetupDiCreateDeviceInfoA(addition.Set(), "*VSP", &GUID_DEVCLASS_PORTS, kDeviceDescription,
                                  parent, DICD_GENERATE_ID, addition.Device()))
        return addition.Fail("SetupDiCreateDeviceInfo");
    addition.Created();
    return true;
}

// Windows 2000 and later: the installation from vsp.inf, which starts the port driver.
// `outcome` is false for a failure, true for an installed device and for a cancelled one
// (then `name` stays empty).
bool InstallDevice(PortAddition& addition, PortSettings* record, std::string* name,
                   bool* installed) {
    *installed = false;
    SP_DEVINSTALL_PARAMS_A params{sizeof params};
    if (!SetupDiGetDeviceInstallParamsA(addition.Set(), addition.Device(), &params))
        return addition.Fail("SetupDiGetDeviceInstallParams");
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    std::string infPath = std::string(folder) + "\\Inf\\vsp.inf";
    if (infPath.size() >= sizeof params.DriverPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return addition.Fail("SetupDiSetDeviceInstallParams");
    }
    std::memcpy(params.DriverPath, infPath.c_str(), infPath.size() + 1);
    params.Flags |= DI_ENUMSINGLEINF;
    if (!SetupDiSetDeviceInstallParamsA(addition.Set(), addition.Device(), &params))
        return addition.Fail("SetupDiSetDeviceInstallParams");
    if (!SetupDiBuildDriverInfoList(addition.Set(), addition.Device(), SPDIT_COMPATDRIVER))
        return addition.Fail("SetupDiBuildDriverInfoList");
    if (!SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, addition.Set(), addition.Device()))
        return addition.Fail("SetupDiSelectBestCompatDrv");
    if (!SetupDiCallClassInstaller(DIF_REGISTER_COINSTALLERS, addition.Set(), addition.Device()))
        return addition.Fail("SetupDiRegisterCoDeviceInstallers");
    bool done = false;
    if (record != nullptr) {
        StoreRecord(record, addition, name);
        done = SetupDiInstallDevice(addition.Set(), addition.Device());
    } else {
        // The device's co-installer shows its property pages during the installation.
        done = SetupDiCallClassInstaller(DIF_INSTALLDEVICE, addition.Set(), addition.Device());
    }
    if (done) {
        std::string stored = ReadDevicePortName(addition.Set(), addition.Device());
        if (!stored.empty())
            *name = stored;
        *installed = true;
        return true;
    }
    DWORD error = GetLastError();
    if (record != nullptr)
        UndoRecord(*record, *name);
    name->clear();
    if (error != ERROR_CANCELLED)
        return addition.Fail("SetupDiCallClassInstaller(DIF_INSTALLDEVICE)");
    addition.RemoveDevice();
    return true;
}

// Windows NT 4.0: the outside port driver is told to add the port from its key.
bool AddToNt4Driver(PortAddition& addition, HANDLE managerDevice) {
    char id[MAX_PATH] = {};
    if (CM_Get_Device_IDA(addition.Device()->DevInst, id, sizeof id, 0) != CR_SUCCESS)
        return addition.Fail("CM_Get_Device_ID");
    std::string path = std::string(id) + "\\Device Parameters";
    DWORD returned = 0;
    if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_ADD_PORT, path.data(),
                         static_cast<DWORD>(path.size() + 1), nullptr, 0, &returned, nullptr))
        return addition.Fail("DeviceIoControl(IOCTL_VAVADAMAN_ADD_PORT)");
    return true;
}

} // namespace

bool AddPort(PortManager& manager, HWND parent, PortSettings* record, std::string* createdName) {
    createdName->clear();
    DeviceLayer& devices = manager.Devices();
    if (devices.ReadOnly())
        return false;
    if (record != nullptr) {
        // A name that would open another device is never used.
        if (!IsValidPortName(record->portName))
            return false;
        std::string name = vsp::ToAnsi(record->portName);
        for (const auto& node : devices.nodes)
            if (lstrcmpiA(node->portName.c_str(), name.c_str()) == 0)
                return false;
    }
    PortAddition addition(parent);
    if (!addition.Open())
        return false;
    std::string name;
    PlatformCode platform = Platform();
    if (OnWindows9x()) {
        if (!CreateNineXDevice(addition))
            return false;
    } else if (!CreateNtDevice(addition, parent)) {
        return false;
    }
    if (!SetupDiSetDeviceRegistryPropertyA(addition.Set(), addition.Device(), SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(kHardwareId),
                                           sizeof kHardwareId))
        return addition.Fail("SetupDiSetDeviceRegistryProperty");
    if (!OnWindows9x() &&
        !SetupDiRegisterDeviceInfo(addition.Set(), addition.Device(), 0, nullptr, nullptr, nullptr))
        return addition.Fail("SetupDiRegisterDeviceInfo");

    if (platform == PlatformCode::Windows2000) {
        bool installed = false;
        if (!InstallDevice(addition, record, &name, &installed))
            return false;
    } else {
        bool keep = true;
        if (record != nullptr)
            StoreRecord(record, addition, &name);
        else
            keep = SettingsByDialog(manager, addition, &name);
        if (keep && platform == PlatformCode::WindowsNT4 &&
            !AddToNt4Driver(addition, devices.managerDevice)) {
            if (record != nullptr)
                UndoRecord(*record, name);
            return false;
        }
    }
    *createdName = name;
    EnumeratePorts(manager);
    return true;
}

} // namespace portman
