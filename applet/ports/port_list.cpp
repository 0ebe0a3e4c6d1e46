// The applets' port list and the operations that add and delete port devices.

#include "applet/ports/port_list.h"

#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/common/registry_exchange.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_sheet.h"
#include "platform/win32/cfgmgr32.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/version.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// "*VSP" and two NULs, the 7 bytes the tools write (the literal adds its own NUL).
constexpr char kHardwareId[] = "*VSP\0\0";
constexpr char kDeviceDescription[] = "Virtual Serial Port";
constexpr int kHighestNineXInstance = 254;
constexpr DWORD kPropertyBuffer = 260;

// One add in progress: its private device set and the device it made, which goes again unless
// the add succeeds.
class PortAddition {
public:
    explicit PortAddition(HWND parent) : m_parent(parent) {}
    ~PortAddition() {
        RemoveDevice();
        if (m_set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(m_set);
    }
    PortAddition(const PortAddition&) = delete;
    PortAddition& operator=(const PortAddition&) = delete;

    HDEVINFO Set() const { return m_set; }
    SP_DEVINFO_DATA* Device() { return &m_device; }
    BOOL Open() {
        m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, m_parent, 0);
        return m_set != INVALID_HANDLE_VALUE || Fail("SetupDiCreateDeviceInfoList");
    }
    void Created() { m_created = true; }
    void Keep() { m_created = false; }
    // Message 117 naming the step, with the last error.
    BOOL Fail(LPCSTR step) {
        DWORD code = GetLastError();
        ReportError(PanelString(IDS_PORT_NOT_ADDED, step), code);
        return FALSE;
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

BOOL CreateNineXDevice(PortAddition& addition, HWND parent) {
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
                                  parent, 0, addition.Device()))
        return addition.Fail("SetupDiCreateDeviceInfo");
    addition.Created();
    return TRUE;
}

BOOL CreateNtDevice(PortAddition& addition, HWND parent) {
    if (!SetupDiCreateDeviceInfoA(addition.Set(), "*VSP", &GUID_DEVCLASS_PORTS, kDeviceDescription,
                                  parent, DICD_GENERATE_ID, addition.Device()))
        return addition.Fail("SetupDiCreateDeviceInfo");
    addition.Created();
    return TRUE;
}

BOOL SetHardwareId(PortAddition& addition) {
    return SetupDiSetDeviceRegistryPropertyA(addition.Set(), addition.Device(), SPDRP_HARDWAREID,
                                             reinterpret_cast<const BYTE*>(kHardwareId),
                                             sizeof kHardwareId) ||
           addition.Fail("SetupDiSetDeviceRegistryProperty");
}

// Windows 2000 and later: the driver from vsp.inf and its co-installers.
BOOL PrepareInstallation(PortAddition& addition) {
    SP_DEVINSTALL_PARAMS_A params{sizeof params};
    if (!SetupDiGetDeviceInstallParamsA(addition.Set(), addition.Device(), &params))
        return addition.Fail("SetupDiGetDeviceInstallParams");
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, sizeof folder);
    std::string inf = std::string(folder) + "\\Inf\\vsp.inf";
    if (inf.size() >= sizeof params.DriverPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return addition.Fail("SetupDiSetDeviceInstallParams");
    }
    std::strcpy(params.DriverPath, inf.c_str());
    params.Flags |= DI_ENUMSINGLEINF;
    if (!SetupDiSetDeviceInstallParamsA(addition.Set(), addition.Device(), &params))
        return addition.Fail("SetupDiSetDeviceInstallParams");
    if (!SetupDiBuildDriverInfoList(addition.Set(), addition.Device(), SPDIT_COMPATDRIVER))
        return addition.Fail("SetupDiBuildDriverInfoList");
    if (!SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, addition.Set(), addition.Device()))
        return addition.Fail("SetupDiSelectBestCompatDrv");
    if (!SetupDiCallClassInstaller(DIF_REGISTER_COINSTALLERS, addition.Set(), addition.Device()))
        return addition.Fail("SetupDiRegisterCoDeviceInstallers");
    return TRUE;
}

// Without settings on Windows 9x and NT 4.0: the new port's pages give them; FALSE when the
// person cancelled (or the pages could not be shown).
BOOL SettingsFromSheet(PortAddition& addition, CWnd* parent) {
    CPortConfig config;
    config.SetDefaults(TRUE);
    if (!RunNewPortSheet(parent, &config, nullptr))
        return FALSE;
    ExchangeDeviceRegistry(&config, kExchangeSave, addition.Set(), addition.Device());
    return TRUE;
}

// Windows NT 4.0: the outside port driver starts the port from its device key.
BOOL AddToManagerDevice(PortAddition& addition, HANDLE managerDevice) {
    char id[kPropertyBuffer + 32] = {};
    if (CM_Get_Device_IDA(addition.Device()->DevInst, id, kPropertyBuffer, 0) != CR_SUCCESS) {
        SetLastError(ERROR_INVALID_DATA);
        return addition.Fail("CM_Get_Device_ID");
    }
    std::strcat(id, "\\Device Parameters");
    DWORD returned = 0;
    if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_ADD_PORT, id,
                         static_cast<DWORD>(std::strlen(id) + 1), nullptr, 0, &returned, nullptr))
        return addition.Fail("DeviceIoControl(IOCTL_VAVADAMAN_ADD_PORT)");
    return TRUE;
}

// A port node's values, read through an exchange on its device key.
void ReadNodeValues(HDEVINFO set, PortNode* node) {
    HKEY key = SetupDiOpenDevRegKey(set, &node->Device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "PortName", &node->PortName);
    CFX_DWord(&exchange, "LastError", &node->LastError);
    CFX_Word(&exchange, "LocalDataPort", &node->LocalDataPort);
}

} // namespace

CVspPortList::CVspPortList() {
    if (GetPlatformCode() == PlatformCode::WindowsNT4) {
        m_managerDevice = CreateFileA(kManagerDevicePath, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_managerDevice == INVALID_HANDLE_VALUE)
            AfxMessageBox(IDS_NO_MANAGER_DEVICE, MB_ICONERROR);
    }
    EnumeratePorts();
}

CVspPortList::~CVspPortList() {
    if (m_set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(m_set);
    if (m_managerDevice != INVALID_HANDLE_VALUE)
        CloseHandle(m_managerDevice);
}

BOOL CVspPortList::IsReadOnly() const {
    return GetPlatformCode() == PlatformCode::WindowsNT4 && m_managerDevice == INVALID_HANDLE_VALUE;
}

PortNode* CVspPortList::FindNode(LPCSTR portName) const {
    for (const auto& node : m_nodes)
        if (lstrcmpiA(node->PortName, portName) == 0)
            return node.get();
    return nullptr;
}

BOOL CVspPortList::EnumeratePorts() {
    HKEY key = OpenSoftwareKey(kPortManagerKey, TRUE);
    if (key == nullptr) {
        AfxMessageBox(IDS_REGISTRY_KEY, MB_ICONERROR);
        return FALSE;
    }
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CString oldList;
    CFX_String(&exchange, "SubstPorts", &oldList);

    if (m_set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(m_set);
    m_nodes.clear();
    m_set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (m_set == INVALID_HANDLE_VALUE) {
        AfxMessageBox(IDS_DEVICE_SET, MB_ICONERROR);
        return FALSE;
    }
    // SubstPorts keeps only the names of ports that still exist.
    std::string newList;
    SP_DEVINFO_DATA device{sizeof device};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(m_set, index, &device); ++index) {
        if (IsVirtualPortDevice(m_set, &device)) {
            auto node = std::make_unique<PortNode>();
            node->Device = device;
            char friendly[kPropertyBuffer + 1] = {};
            if (!SetupDiGetDeviceRegistryPropertyA(m_set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                   reinterpret_cast<BYTE*>(friendly),
                                                   kPropertyBuffer, nullptr))
                std::strcpy(friendly, "?");
            node->FriendlyName = friendly;
            ReadNodeValues(m_set, node.get());
            if (FindPortInList(node->PortName.Str(), oldList.Str()))
                newList += " " + node->PortName.Str();
            m_nodes.push_back(std::move(node));
        }
        device.cbSize = sizeof device;
    }
    CString written(newList.c_str());
    exchange.SetStoring(TRUE);
    CFX_String(&exchange, "SubstPorts", &written);
    return TRUE;
}

void CVspPortList::InsertListItem(CListCtrl* list, PortNode* node) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = list->GetItemCount();
    item.pszText = const_cast<LPSTR>(static_cast<LPCSTR>(node->FriendlyName));
    item.iImage = node->LastError != 0 ? kImageFailedPort : kImagePort;
    item.lParam = reinterpret_cast<LPARAM>(node);
    list->InsertItem(&item);
}

BOOL CVspPortList::RefreshListCtrl(CListCtrl* list) {
    if (m_refreshing)
        return TRUE;
    m_refreshing = true;
    int selected = list->GetNextItem(-1, LVNI_SELECTED);
    BOOL enumerated = EnumeratePorts();
    if (enumerated) {
        list->DeleteAllItems();
        for (const auto& node : m_nodes)
            InsertListItem(list, node.get());
        int count = list->GetItemCount();
        if (selected >= count)
            selected = count - 1;
        if (selected >= 0) {
            list->SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED,
                               LVIS_SELECTED | LVIS_FOCUSED);
            list->EnsureVisible(selected, FALSE);
        }
    }
    m_refreshing = false;
    return enumerated;
}

BOOL CVspPortList::AddPort(CWnd* parent, CPortConfig* config) {
    if (IsReadOnly())
        return FALSE;
    CString why;
    if (config != nullptr && !config->Validate(&why)) {
        AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
        return FALSE;
    }
    HWND window = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    PortAddition addition(window);
    if (!addition.Open())
        return FALSE;
    const PlatformCode platform = GetPlatformCode();
    if (OnWindows9x()) {
        if (!CreateNineXDevice(addition, window) || !SetHardwareId(addition))
            return FALSE;
        if (config != nullptr)
            ExchangeDeviceRegistry(config, kExchangeSave, addition.Set(), addition.Device());
        else if (!SettingsFromSheet(addition, parent))
            return FALSE;
        addition.Keep();
        return TRUE;
    }
    if (!CreateNtDevice(addition, window) || !SetHardwareId(addition))
        return FALSE;
    if (!SetupDiRegisterDeviceInfo(addition.Set(), addition.Device(), 0, nullptr, nullptr, nullptr))
        return addition.Fail("SetupDiRegisterDeviceInfo");
    if (platform == PlatformCode::Windows2000) {
        if (!PrepareInstallation(addition))
            return FALSE;
        BOOL installed = FALSE;
        if (config != nullptr) {
            ExchangeDeviceRegistry(config, kExchangeSave, addition.Set(), addition.Device());
            installed = SetupDiInstallDevice(addition.Set(), addition.Device());
        } else {
            // The co-installer shows the new port's pages and stores what they give.
            installed =
                SetupDiCallClassInstaller(DIF_INSTALLDEVICE, addition.Set(), addition.Device());
        }
        if (!installed) {
            if (GetLastError() != ERROR_CANCELLED)
                addition.Fail("SetupDiCallClassInstaller(DIF_INSTALLDEVICE)");
            return FALSE;
        }
    } else {
        if (config != nullptr)
            ExchangeDeviceRegistry(config, kExchangeSave, addition.Set(), addition.Device());
        else if (!SettingsFromSheet(addition, parent))
            return FALSE;
        if (!AddToManagerDevice(addition, m_managerDevice))
            return FALSE;
    }
    addition.Keep();
    return TRUE;
}

BOOL CVspPortList::DeletePort(CWnd* parent, PortNode* node) {
    if (IsReadOnly() || node == nullptr)
        return FALSE;
    CPortConfig config;
    BOOL loaded = ExchangeDeviceRegistry(&config, kExchangeLoad, m_set, &node->Device);
    if (loaded && !config.PortName.IsEmpty()) {
        HANDLE port = OpenVspPort(config.PortName, FALSE);
        if (port == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            AfxMessageBox(IDS_PORT_BUSY, MB_ICONERROR);
            return FALSE;
        }
        UpdateSerialCommMap(config.PortName, FALSE);
        if (GetPlatformCode() == PlatformCode::WindowsNT4 && port != INVALID_HANDLE_VALUE) {
            DWORD identity = 0;
            DWORD returned = 0;
            LPCSTR failed = nullptr;
            if (!DeviceIoControl(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &identity,
                                 sizeof identity, &returned, nullptr))
                failed = "DeviceIoControl(IOCTL_VAVADAPORT_GET_HANDLE)";
            DWORD code = GetLastError();
            CloseHandle(port);
            if (failed == nullptr &&
                !DeviceIoControl(m_managerDevice, IOCTL_VAVADAMAN_STOP_PORT, &identity,
                                 sizeof identity, nullptr, 0, &returned, nullptr))
                failed = "DeviceIoControl(IOCTL_VAVADAMAN_STOP_PORT)";
            else if (failed == nullptr &&
                     !DeviceIoControl(m_managerDevice, IOCTL_VAVADAMAN_DELETE_PORT, &identity,
                                      sizeof identity, nullptr, 0, &returned, nullptr))
                failed = "DeviceIoControl(IOCTL_VAVADAMAN_DELETE_PORT)";
            if (failed != nullptr) {
                if (std::strstr(failed, "GET_HANDLE") == nullptr)
                    code = GetLastError();
                ReportError(PanelString(IDS_PORT_NOT_DELETED, failed), code);
                return FALSE;
            }
        } else if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
    }
    if (!SetupDiCallClassInstaller(DIF_REMOVE, m_set, &node->Device)) {
        ReportError(PanelString(IDS_PORT_NOT_DELETED, "SetupDiCallClassInstaller(DIF_REMOVE)"),
                    GetLastError());
        return FALSE;
    }
    if (loaded && config.Subst && GetPlatformCode() != PlatformCode::Windows2000)
        SetPortSubstitution(config.PortName, FALSE);
    return TRUE;
}
