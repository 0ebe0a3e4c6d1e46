/*
 * Opens the device property sheet for a present Ports-class device chosen by its COM name.
 * ShowPortProperties lists the class's present devices and asks NamesPort of each in turn.
 * NamesPort checks the device key's PortName first and falls back to the friendly name's suffix.
 * The first match goes to RunDeviceSheet, which builds a General page from an in-memory template,
 * appends the pages the class installers hand back for DIF_ADDPROPERTYPAGE_ADVANCED, and runs the
 * sheet. The device information set belongs to ShowPortProperties and is destroyed once the sheet
 * has returned.
 */
#include "platform/ui/device_manager.h"

#include "platform/ui/dialog.h"
#include "platform/ui/prsht.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"
#include "platform/win32/nls.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <vector>

namespace vsp::ui {
namespace {

constexpr int kDeviceNameId = 1001;
constexpr int kDeviceTypeId = 1002;
constexpr DWORD kNameBuffer = 256;

const DialogTemplate& GeneralPageTemplate() {
    // Built once, on the first call; the static keeps the template alive for as long as a sheet
    // page points at it through pResource.
    static const DialogTemplate page = [] {
        DialogTemplate t;
        t.caption = "General";
        t.style = WS_CHILD | DS_SETFONT;
        t.width = 252;
        t.height = 218;
        t.items = {{"STATIC", "", kDeviceNameId, WS_VISIBLE, 7, 7, 238, 10},
                   {"STATIC", "Device type:", IDC_STATIC, WS_VISIBLE, 7, 25, 60, 10},
                   {"STATIC", "", kDeviceTypeId, WS_VISIBLE, 70, 25, 175, 10}};
        return t;
    }();
    return page;
}

struct GeneralPageData {
    std::string name;
    std::string type;
};

// Only WM_INITDIALOG is handled. Its lParam is the page record, whose own lParam carries the
// GeneralPageData that RunDeviceSheet keeps on its stack until PropertySheetA returns.
INT_PTR GeneralPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_INITDIALOG)
        return FALSE;
    const auto* data =
        reinterpret_cast<const GeneralPageData*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam);
    SetDlgItemTextA(page, kDeviceNameId, data->name.c_str());
    SetDlgItemTextA(page, kDeviceTypeId, data->type.c_str());
    return TRUE;
}

// Empty when the device has no device key, the read fails, or the value is not REG_SZ. The size
// handed over is one byte short of the zero-filled buffer, so the text stays terminated even if
// the value fills it.
std::string StoredPortName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || key == nullptr)
        return {};
    char name[kNameBuffer] = {};
    DWORD size = sizeof name - 1;
    DWORD type = 0;
    LONG read = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                                 &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::string(name) : std::string();
}

// Tries the friendly name first, then the device description. As in StoredPortName, one byte is
// held back so the text stays terminated.
std::string FriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char name[kNameBuffer] = {};
    DWORD type = 0;
    for (DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC})
        if (SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                              reinterpret_cast<BYTE*>(name), sizeof name - 1,
                                              nullptr))
            return name;
    return "Unknown device";
}

// The device a person picks by its port name: the name its settings hold, or, for a device
// without settings, the name its friendly name ends with ("... (COM3)"), as the device manager
// lists it.
bool NamesPort(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& portName) {
    // A device with a stored PortName is judged by that alone, even if its friendly name ends
    // differently. For example, stored "COM4" never matches "COM3".
    const std::string stored = StoredPortName(set, device);
    if (!stored.empty())
        return lstrcmpiA(stored.c_str(), portName.c_str()) == 0;
    const std::string listed = FriendlyName(set, device);
    const std::string suffix = "(" + portName + ")";
    // For example, "USB Serial (COM3)" with portName "com3" gives the suffix "(com3)", 6
    // characters; the last 6 characters of the listed name compare equal, ignoring case. The size
    // test makes a name that is only the suffix fail.
    return listed.size() > suffix.size() &&
           lstrcmpiA(listed.substr(listed.size() - suffix.size()).c_str(), suffix.c_str()) == 0;
}

// The General page first, then what the co-installers added; the added pages belong to the
// sheet from here on (it destroys them with itself).
INT_PTR RunDeviceSheet(HWND owner, HDEVINFO set, SP_DEVINFO_DATA* device) {
    // The type is fixed because ShowPortProperties only lists the Ports class.
    GeneralPageData general{FriendlyName(set, device), "Ports (COM & LPT)"};
    PROPSHEETPAGEA record{};
    record.dwSize = sizeof record;
    record.dwFlags = PSP_DLGINDIRECT;
    record.pResource = &GeneralPageTemplate();
    record.pfnDlgProc = GeneralPageProc;
    record.lParam = reinterpret_cast<LPARAM>(&general);
    std::vector<HPROPSHEETPAGE> pages{CreatePropertySheetPageA(&record)};

    SP_ADDPROPERTYPAGE_DATA added{};
    added.ClassInstallHeader.cbSize = sizeof added.ClassInstallHeader;
    added.ClassInstallHeader.InstallFunction = DIF_ADDPROPERTYPAGE_ADVANCED;
    // The request is set on the device, the installers are called, and the parameters are read
    // back with the pages they filled in. A failure at any step leaves only the General page.
    if (SetupDiSetClassInstallParamsA(set, device, &added.ClassInstallHeader, sizeof added) &&
        SetupDiCallClassInstaller(DIF_ADDPROPERTYPAGE_ADVANCED, set, device) &&
        SetupDiGetClassInstallParamsA(set, device, &added.ClassInstallHeader, sizeof added,
                                      nullptr))
        for (DWORD i = 0; i < added.NumDynamicPages && i < MAX_INSTALLWIZARD_DYNAPAGES; ++i)
            pages.push_back(added.DynamicPages[i]);
    // Clears the install parameters so the add-pages request does not stay attached to the device
    // in the set.
    SetupDiSetClassInstallParamsA(set, device, nullptr, 0);

    // pszCaption points into this string, so it must live until PropertySheetA returns.
    const std::string title = general.name + " Properties";
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.pszCaption = title.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.phpage = pages.data();
    return PropertySheetA(&header);
}

} // namespace

INT_PTR ShowPortProperties(HWND owner, const std::string& portName, std::string* error) {
    // DIGCF_PRESENT limits the list to devices currently present.
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        *error = "the Ports class cannot be listed";
        return -1;
    }
    // Starts from the no-match message so that a loop that ends without a match reports it; a
    // match clears it at once.
    INT_PTR result = -1;
    *error = "there is no port " + portName;
    // cbSize must be set before each SetupDiEnumDeviceInfo, so the loop's step sets it again. The
    // loop ends when the index passes the last device.
    SP_DEVINFO_DATA device{sizeof device};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device);
         ++index, device.cbSize = sizeof device) {
        if (!NamesPort(set, &device, portName))
            continue;
        error->clear();
        result = RunDeviceSheet(owner, set, &device);
        if (result < 0)
            *error = "the properties of " + portName + " cannot be shown";
        // Only the first matching device is shown.
        break;
    }
    // Destroyed on every path past the check above, and only after the sheet, whose pages came
    // from this set, has returned.
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

} // namespace vsp::ui
