// The applets' port list and the operations that add and delete port devices.

#include "applet/ports/port_list.h"

#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/common/registry_exchange.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_sheet.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/image_list.h"
#include "devices/port_addition.h"
#include "platform/win32/cfgmgr32.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"

#include <cstring>
#include <string>

namespace {

// Size passed to CM_Get_Device_IDA; the array has 32 more chars so "\Device Parameters" (18 chars)
// fits after the longest id: 259 + 18 + 1 = 278 of 292.
constexpr DWORD kPropertyBuffer = 260;
constexpr int kPortImageSize = 16;
// 16 by 16 images; magenta pixels of the bitmap become transparent.
constexpr COLORREF kPortImageMask = RGB(255, 0, 255);

using vspdevices::PortAddition;

// Message 117 naming the failed step, with its code.
void ReportAddStep(const char* step, DWORD code) {
    ReportError(PanelString(IDS_PORT_NOT_ADDED, step), code);
}

// Without settings on Windows 9x and NT 4.0: the new port's pages give them; FALSE when the
// person cancelled (or the pages could not be shown).
BOOL SettingsFromSheet(PortAddition& addition, CWnd* parent) {
    // Defaults first, then the sheet runs without an exchange, so it stores nothing itself; after
    // OK the edited settings are saved into the new device's key.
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
        // CM_Get_Device_IDA returns a CONFIGRET and leaves the last error alone, so
        // ERROR_INVALID_DATA is set before Fail.
        SetLastError(ERROR_INVALID_DATA);
        return addition.Fail("CM_Get_Device_ID");
    }
    std::strcat(id, "\\Device Parameters");
    DWORD returned = 0;
    // The driver gets the key path with its terminating null, hence strlen + 1.
    if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_ADD_PORT, id,
                         static_cast<DWORD>(std::strlen(id) + 1), nullptr, 0, &returned, nullptr))
        return addition.Fail("DeviceIoControl(IOCTL_VAVADAMAN_ADD_PORT)");
    return TRUE;
}

// A port node's values, read through an exchange on its device key.
void ReadNodeValues(HDEVINFO set, PortNode* node) {
    HKEY key = SetupDiOpenDevRegKey(set, &node->Device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // An unreadable key leaves the node's defaults: empty PortName, LocalDataPort 0 and LastError
    // kUnreadablePortStatus.
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "PortName", &node->PortName);
    CFX_DWord(&exchange, "LastError", &node->LastError);
    CFX_Word(&exchange, "LocalDataPort", &node->LocalDataPort);
}

} // namespace

HIMAGELIST CreatePortImageList() {
    // Room for three images, growing by one; the list is returned even when the bitmap does not
    // load, and is then empty.
    HIMAGELIST images = ImageList_Create(kPortImageSize, kPortImageSize, ILC_COLOR24 | ILC_MASK, 3, 1);
    if (HBITMAP bitmap = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_PORT_IMAGES))) {
        ImageList_AddMasked(images, bitmap, kPortImageMask);
        DeleteObject(bitmap);
    }
    return images;
}

CVspPortList::CVspPortList() {
    // Only NT 4.0 opens the manager device; when that fails the message is shown and the handle
    // stays invalid, which makes IsReadOnly TRUE for the list's whole life.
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
    ImageList_Destroy(m_images);
}

BOOL CVspPortList::IsReadOnly() const {
    // Only NT 4.0 without its manager device is read-only; AddPort and DeletePort then refuse at
    // once.
    return GetPlatformCode() == PlatformCode::WindowsNT4 && m_managerDevice == INVALID_HANDLE_VALUE;
}

PortNode* CVspPortList::FindNode(LPCSTR portName) const {
    // Case-insensitive; the first match wins, nullptr when none does.
    for (const auto& node : m_nodes)
        if (lstrcmpiA(node->PortName, portName) == 0)
            return node.get();
    return nullptr;
}

// Rebuilds the nodes from a fresh device set and prunes SubstPorts to names of virtual ports still
// present, writing it back on every pass that gets the set. Every earlier PortNode is destroyed,
// so list rows holding old node pointers must be rebuilt, as RefreshListCtrl does. If the set
// cannot be had, the nodes stay empty and m_set invalid.
BOOL CVspPortList::EnumeratePorts() {
    HKEY key = OpenSoftwareKey(kPortManagerKey, TRUE);
    if (key == nullptr) {
        AfxMessageBox(IDS_REGISTRY_KEY, MB_ICONERROR);
        return FALSE;
    }
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CString oldList;
    CFX_String(&exchange, "SubstPorts", &oldList);

    // The old set goes together with the nodes, whose Device data belong to it.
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
            node->FriendlyName = vspdevices::ReadFriendlyName(m_set, &device).c_str();
            ReadNodeValues(m_set, node.get());
            // Example: old list " COM3 COM7" with only COM3 still a virtual port gives " COM3";
            // each kept name is written after a space.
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
    // Any nonzero LastError shows the failed image.
    item.iImage = node->LastError != 0 ? kImageFailedPort : kImagePort;
    // The row keeps the node pointer, valid only until the next EnumeratePorts.
    item.lParam = reinterpret_cast<LPARAM>(node);
    list->InsertItem(&item);
}

BOOL CVspPortList::RefreshListCtrl(CListCtrl* list) {
    // A refresh reached while one is running returns TRUE at once instead of enumerating again.
    if (m_refreshing)
        return TRUE;
    m_refreshing = true;
    int selected = list->GetNextItem(-1, LVNI_SELECTED);
    BOOL enumerated = EnumeratePorts();
    if (enumerated) {
        list->DeleteAllItems();
        for (const auto& node : m_nodes)
            InsertListItem(list, node.get());
        // The selection is kept by position: row 4 selected with three rows left selects row 2,
        // and no selection stays none.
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

// Adds a port device through PortAddition, calling Keep only on the success paths. Given settings
// are validated first; without them the person gives them on the pages. Windows 9x only stores the
// settings, Windows 2000 installs the device, and other platforms store them and pass the device's
// key path to the manager device.
BOOL CVspPortList::AddPort(CWnd* parent, CPortConfig* config) {
    if (IsReadOnly())
        return FALSE;
    CString why;
    if (config != nullptr && !config->Validate(&why)) {
        AfxMessageBox(PanelString(IDS_INVALID_PORT_CONFIG, why), MB_ICONERROR);
        return FALSE;
    }
    HWND window = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
    PortAddition addition(window, ReportAddStep);
    if (!addition.Open())
        return FALSE;
    const PlatformCode platform = GetPlatformCode();
    if (!addition.CreateDevice(platform))
        return FALSE;
    if (OnWindows9x()) {
        if (config != nullptr)
            ExchangeDeviceRegistry(config, kExchangeSave, addition.Set(), addition.Device());
        else if (!SettingsFromSheet(addition, parent))
            return FALSE;
        addition.Keep();
        return TRUE;
    }
    if (platform == PlatformCode::Windows2000) {
        if (!addition.PrepareInstallation())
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
            // A person cancelling the pages returns FALSE without a message.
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
    // Loads the port's settings from its key; when that fails or names no port, the port is not
    // checked and only the device removal runs.
    BOOL loaded = ExchangeDeviceRegistry(&config, kExchangeLoad, m_set, &node->Device);
    if (loaded && !config.PortName.IsEmpty()) {
        HANDLE port = OpenVspPort(config.PortName, FALSE);
        // Only ERROR_FILE_NOT_FOUND lets deletion go on without a handle; any other open failure
        // shows the busy message and nothing is removed.
        if (port == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            AfxMessageBox(IDS_PORT_BUSY, MB_ICONERROR);
            return FALSE;
        }
        // The SERIALCOMM entry goes before the device, whatever the later steps do.
        UpdateSerialCommMap(config.PortName, FALSE);
        if (GetPlatformCode() == PlatformCode::WindowsNT4 && port != INVALID_HANDLE_VALUE) {
            // The outside driver stops and deletes the port; the handle goes on the way.
            if (LPCSTR failed = vspdevices::DeleteFromManagerDevice(port, m_managerDevice)) {
                DWORD code = GetLastError();
                ReportError(PanelString(IDS_PORT_NOT_DELETED, failed), code);
                return FALSE;
            }
        } else if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
    }
    // Removal through the class installer; its failure is reported with the last error, and the
    // SERIALCOMM entry stays removed.
    if (!SetupDiCallClassInstaller(DIF_REMOVE, m_set, &node->Device)) {
        ReportError(PanelString(IDS_PORT_NOT_DELETED, "SetupDiCallClassInstaller(DIF_REMOVE)"),
                    GetLastError());
        return FALSE;
    }
    // The SubstPorts entry is dropped only when the loaded settings substitute and the platform is
    // not Windows 2000; on Windows 9x SetPortSubstitution also enables the standard port again.
    if (loaded && config.Subst && GetPlatformCode() != PlatformCode::Windows2000)
        SetPortSubstitution(config.PortName, FALSE);
    return TRUE;
}
