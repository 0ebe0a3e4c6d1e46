// AddPort: a new virtual port device, made the way each platform makes one.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "automation/port_name.h"
#include "devices/port_addition.h"
#include "platform/base/text.h"
#include "platform/com/unknown.h"
#include "platform/win32/cfgmgr32.h"
#include "platform/win32/file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"

namespace portman {

namespace {

using vsp::com::ComPtr;

using vspdevices::PortAddition;

// Message 106 naming the failed step, with its code.
void ReportAddStep(const char* step, DWORD code) {
    ReportStepFailure(kMessagePortNotAdded, step, code, IPortManager::kIid);
}

// A device whose settings nothing gave (no property pages were completed for it during its
// installation) has no port name: it would be a port nobody can name or open, so the add
// refuses it and the device goes.
bool RefuseNamelessPort() {
    ReportPlainText("New VSP could not be added: its installation gave it no settings (no "
                    "property pages were completed for it, so it has no port name); add it with "
                    "a configuration object, such as GetDefaultConfig gives",
                    IPortManager::kIid);
    return false;
}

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

enum class Settings { Stored, Cancelled, Refused };

// Without a settings record: the dialog gives the settings, or defaults stand in for them.
// Cancelled: the device is gone; Refused: the port would have no name (reported).
Settings SettingsByDialog(PortManager& manager, PortAddition& addition, std::string* name) {
    switch (RunPropertiesDialog(manager, addition)) {
    case Dialog::Cancelled:
        addition.RemoveDevice();
        return Settings::Cancelled;
    case Dialog::Completed:
        *name = ReadDevicePortName(addition.Set(), addition.Device(), KEY_READ);
        return !name->empty() || RefuseNamelessPort() ? Settings::Stored : Settings::Refused;
    case Dialog::Failed:
        break;
    }
    PortSettings defaults;
    SetDefaults(&defaults, PickName::Yes);
    if (defaults.portName.empty()) {
        ReportPlainText(kNoFreeComName, IPortManager::kIid);
        return Settings::Refused;
    }
    StoreRecord(&defaults, addition, name);
    return Settings::Stored;
}

// Windows 2000 and later: the installation from vsp.inf, which starts the port driver.
// `outcome` is false for a failure, true for an installed device and for a cancelled one
// (then `name` stays empty).
bool InstallDevice(PortAddition& addition, PortSettings* record, std::string* name,
                   bool* installed) {
    *installed = false;
    if (!addition.PrepareInstallation())
        return false;
    bool done = false;
    if (record != nullptr) {
        StoreRecord(record, addition, name);
        done = SetupDiInstallDevice(addition.Set(), addition.Device());
    } else {
        // The device's co-installer shows its property pages during the installation.
        done = SetupDiCallClassInstaller(DIF_INSTALLDEVICE, addition.Set(), addition.Device());
    }
    if (done) {
        std::string stored = ReadDevicePortName(addition.Set(), addition.Device(), KEY_READ);
        if (!stored.empty())
            *name = stored;
        if (name->empty())
            return RefuseNamelessPort();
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
    PortAddition addition(parent, ReportAddStep);
    if (!addition.Open())
        return false;
    std::string name;
    PlatformCode platform = Platform();
    if (!addition.CreateDevice(platform))
        return false;

    if (platform == PlatformCode::Windows2000) {
        bool installed = false;
        if (!InstallDevice(addition, record, &name, &installed))
            return false;
    } else {
        Settings settings = Settings::Stored;
        if (record != nullptr)
            StoreRecord(record, addition, &name);
        else
            settings = SettingsByDialog(manager, addition, &name);
        if (settings == Settings::Refused)
            return false;
        if (settings == Settings::Stored && platform == PlatformCode::WindowsNT4 &&
            !AddToNt4Driver(addition, devices.managerDevice)) {
            if (record != nullptr)
                UndoRecord(*record, name);
            return false;
        }
    }
    addition.Keep();
    *createdName = name;
    EnumeratePorts(manager);
    return true;
}

} // namespace portman
