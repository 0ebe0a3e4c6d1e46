// The applet library's entry and exports: the control panel's CPlApplet, the ports'
// co-installer CoDeviceInstall, and the calls of setup programs (driver services, removal of
// every port, the shell's icon cache, the outside port monitor, the pin demo).

#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/common/shared_memory.h"
#include "applet/ds/pin_demo.h"
#include "applet/panel/launchers.h"
#include "applet/panel/panel_app.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_devices.h"
#include "applet/ports/port_sheet.h"
#include "platform/ui/control_panel.h"
#include "platform/ui/prsht.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Created on DLL_PROCESS_ATTACH and reset on detach or when InitInstance fails; CPlApplet and
// CoDeviceInstall do nothing while it is null.
std::unique_ptr<CPanelApp> g_app; // from the library's load to its unload

constexpr char kLibraryFileName[] = "nvlpanel.cpl";
constexpr char kLibraryVersion[] = "1.0.0.1";
// The command id that CloseMonitor posts as WM_COMMAND's wParam to the monitor's window.
constexpr UINT kCloseMonitorCommand = 32900;
constexpr std::chrono::milliseconds kCloseMonitorPause{500};
// The size given to RegQueryValueExA; the buffer is one byte larger, so a value that fills the
// whole size still ends with a zero.
constexpr DWORD kShellIconSizeBytes = 32;

// An already running driver counts as installed: it is what the caller wants.
BOOL InstallDriverService(LPCSTR name, LPCSTR displayName, LPCSTR imagePath) {
    // Full access is needed because the service may have to be created as well as started.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr)
        return FALSE;
    // An existing service is reused as it is; only a missing one is created, as an auto-start
    // kernel driver at the given image path.
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    if (service == nullptr)
        service = CreateServiceA(manager, name, displayName, SERVICE_ALL_ACCESS,
                                 SERVICE_KERNEL_DRIVER_TYPE, SERVICE_AUTO_START,
                                 SERVICE_ERROR_NORMAL_CONTROL, imagePath, nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
    // Neither opened nor created, so the manager's handle is the only one to close.
    if (service == nullptr) {
        CloseServiceHandle(manager);
        return FALSE;
    }
    // GetLastError is read straight after StartServiceA fails, before the handles are closed, so
    // the "already running" case is seen and counted as success.
    BOOL started =
        StartServiceA(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return started;
}

// A cancelled sheet becomes ERROR_CANCELLED, which Setup gets back for DIF_INSTALLDEVICE; a
// finished sheet returns NO_ERROR and the install goes on. The settings start from defaults.
DWORD InstallNewPort(HDEVINFO set, SP_DEVINFO_DATA* device) {
    CPortConfig config;
    config.SetDefaults(TRUE);
    CPortDeviceKeyExchange exchange(TRUE, set, device);
    return RunPortSheet(nullptr, MakeVersionTitle(IDS_NEW_PORT_TITLE), &config, &exchange, FALSE)
               ? NO_ERROR
               : ERROR_CANCELLED;
}

// Device Manager's sheet of the device gets the port's two pages, which then own the settings,
// the exchange and the sheet object: the sheet deletes all three when both pages are released.
// Whatever fails is said, and the device's other pages still come up.
DWORD AddPortPages(HDEVINFO set, SP_DEVINFO_DATA* device) {
    // The header's size and function are set before the read, and the whole structure's size is
    // passed so that Setup also fills in the page array.
    SP_ADDPROPERTYPAGE_DATA pages{};
    pages.ClassInstallHeader.cbSize = sizeof pages.ClassInstallHeader;
    pages.ClassInstallHeader.InstallFunction = DIF_ADDPROPERTYPAGE_ADVANCED;
    // Two slots are written, at NumDynamicPages and NumDynamicPages + 1. With N pages already
    // present, N + 1 must stay below the array's length. Returning NO_ERROR still lets Device
    // Manager show its other pages.
    if (!SetupDiGetClassInstallParamsA(set, device, &pages.ClassInstallHeader, sizeof pages,
                                       nullptr) ||
        pages.ClassInstallHeader.InstallFunction != DIF_ADDPROPERTYPAGE_ADVANCED ||
        pages.NumDynamicPages + 1 >= MAX_INSTALLWIZARD_DYNAPAGES) {
        ReportLastError(IDS_PAGE_NOT_ADDED);
        return NO_ERROR;
    }
    // The three objects stay in unique_ptrs until Setup accepts the pages, so every return before
    // that point deletes them.
    auto config = std::make_unique<CPortConfig>();
    auto exchange = std::make_unique<CPortDeviceKeyExchange>(FALSE, set, device);
    // Loads the device's stored settings; when the load fails, no pages are added.
    if (!exchange->Exchange(config.get())) {
        ReportLastError(IDS_CONFIG_NOT_LOADED);
        return NO_ERROR;
    }
    exchange->Reopen(TRUE);
    auto sheet = std::make_unique<CPortConfigSheet>(
        config.get(), exchange.get(),
        CPortConfigSheet::kDeleteSelf | CPortConfigSheet::kDeleteConfig |
            CPortConfigSheet::kSaveOnApply);
    HPROPSHEETPAGE first = CreatePropertySheetPageA(&sheet->Page1().m_psp);
    // The second page is only made when the first exists. If either is null, both go to the
    // cleanup below.
    HPROPSHEETPAGE second =
        first != nullptr ? CreatePropertySheetPageA(&sheet->Page2().m_psp) : nullptr;
    if (second != nullptr) {
        // The new pages are appended after any pages Setup already holds.
        pages.DynamicPages[pages.NumDynamicPages] = first;
        pages.DynamicPages[pages.NumDynamicPages + 1] = second;
        pages.NumDynamicPages += 2;
        // Ownership passes only once Setup has taken the array; if this call fails, the
        // unique_ptrs still delete all three on return.
        if (SetupDiSetClassInstallParamsA(set, device, &pages.ClassInstallHeader, sizeof pages)) {
            config.release();
            exchange.release();
            sheet.release();
            return NO_ERROR;
        }
    }
    ReportLastError(IDS_PAGE_NOT_ADDED);
    // The pages never had windows: destroying them releases nothing of the sheet's, which goes
    // here with the settings and the exchange.
    for (HPROPSHEETPAGE page : {second, first})
        if (page != nullptr)
            DestroyPropertySheetPage(page);
    return NO_ERROR;
}

// On removal, the port's stored name is loaded and its substitution is turned off. A device whose
// settings cannot be loaded is left as it is, and DIF_REMOVE still returns NO_ERROR.
void UndoSubstitution(HDEVINFO set, SP_DEVINFO_DATA* device) {
    CPortConfig config;
    if (ExchangeDeviceRegistry(&config, kExchangeLoad, set, device))
        SetPortSubstitution(config.PortName, FALSE);
}

} // namespace

extern "C" {

// Each export is declared with the name it is exported under. The Decorated forms export the same
// code under a second name as well.
BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) VSP_EXPORT_AS("DllMain");
LONG CPlApplet(HWND owner, UINT message, LPARAM index, LPARAM data) VSP_EXPORT_AS("CPlApplet");
LONG CPlAppletDecorated(HWND owner, UINT message, LPARAM index, LPARAM data)
    VSP_EXPORT_AS("_CPlApplet$16");
void CloseMonitor() VSP_EXPORT_AS("CloseMonitor");
DWORD CoDeviceInstall(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device,
                      PCOINSTALLER_CONTEXT_DATA context) VSP_EXPORT_AS("CoDeviceInstall");
BOOL DeleteAllPorts() VSP_EXPORT_AS("DeleteAllPorts");
BOOL DeleteAllPortsDecorated() VSP_EXPORT_AS("_DeleteAllPorts$0");
BOOL InstallMonitorService() VSP_EXPORT_AS("InstallMonitorService");
BOOL InstallMirelNt4Service() VSP_EXPORT_AS("InstallMirelNt4Service");
void PinDemo(HWND owner, HINSTANCE instance, LPSTR commandLine, int show) VSP_EXPORT_AS("PinDemo");
BOOL UpdateShellIcons() VSP_EXPORT_AS("UpdateShellIcons");

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The library file's version resource: the applets' titles end with its product
        // version.
        vsp::ui::SetVersionInfo(kLibraryFileName, 0x040904B0,
                                {{"CompanyName", "Ombrel"},
                                 {"FileDescription", "Ombrel Norvale Control Panel"},
                                 {"FileVersion", kLibraryVersion},
                                 {"InternalName", "nvlpanel"},
                                 {"OriginalFilename", kLibraryFileName},
                                 {"ProductName", "Ombrel Norvale"},
                                 {"ProductVersion", kLibraryVersion}});
        g_app = std::make_unique<CPanelApp>();
        g_app->m_hInstance = instance;
        // A FALSE from InitInstance fails the load, and g_app is dropped. The detach branch tests
        // g_app, so ExitInstance only runs after a successful InitInstance.
        if (!g_app->InitInstance()) {
            g_app.reset();
            return FALSE;
        }
    } else if (reason == DLL_PROCESS_DETACH && g_app != nullptr) {
        g_app->ExitInstance();
        g_app.reset();
    }
    return TRUE;
}

LONG CPlApplet(HWND owner, UINT message, LPARAM index, LPARAM data) {
    // Switches MFC to this library's module state for the call, so that its resources and objects
    // are used. CoDeviceInstall, DeleteAllPorts and PinDemo do the same.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (g_app == nullptr)
        return 0;
    const std::vector<AppletEntry>& applets = g_app->Applets();
    // An index outside the applet list makes CPL_INQUIRE and CPL_DBLCLK return -1. For example,
    // with three applets, index 3 is refused. CPL_INIT returns 1, and other messages return 0.
    const bool known = index >= 0 && static_cast<size_t>(index) < applets.size();
    switch (message) {
    case CPL_INIT:
        return 1;
    case CPL_GETCOUNT:
        return static_cast<LONG>(applets.size());
    case CPL_INQUIRE: {
        // data carries the CPLINFO pointer; a zero pointer is refused rather than written through.
        if (!known || data == 0)
            return -1;
        const AppletEntry& applet = applets[static_cast<size_t>(index)];
        auto* info = reinterpret_cast<CPLINFO*>(data);
        info->idIcon = applet.icon;
        info->idName = applet.nameId;
        info->idInfo = applet.infoId;
        info->lData = applet.data;
        return 0;
    }
    case CPL_DBLCLK:
        if (!known)
            return -1;
        applets[static_cast<size_t>(index)].launcher();
        return 0;
    default:
        return 0;
    }
}

LONG CPlAppletDecorated(HWND owner, UINT message, LPARAM index, LPARAM data) {
    return CPlApplet(owner, message, index, data);
}

void CloseMonitor() {
    CSharedMemory monitor;
    // A missing block, or one too small to hold the window word, means nothing is posted.
    if (!monitor.Open(kPortMonitorBlock) || monitor.GetDataSize() < sizeof(DWORD))
        return;
    if (HWND window = monitor.GetOwnerWindow(nullptr)) {
        // PostMessageA returns without waiting for the monitor to handle the command.
        PostMessageA(window, WM_COMMAND, kCloseMonitorCommand, 0);
        // The monitor gets a moment to close before setup goes on.
        std::this_thread::sleep_for(kCloseMonitorPause);
    }
}

DWORD CoDeviceInstall(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device,
                      PCOINSTALLER_CONTEXT_DATA context) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Only the first pass for a single device is handled (PostProcessing is false); every other
    // call returns NO_ERROR.
    if (g_app == nullptr || context == nullptr || context->PostProcessing || device == nullptr)
        return NO_ERROR;
    switch (function) {
    case DIF_INSTALLDEVICE:
        return InstallNewPort(set, device);
    case DIF_REMOVE:
        UndoSubstitution(set, device);
        return NO_ERROR;
    case DIF_ADDPROPERTYPAGE_ADVANCED:
        return AddPortPages(set, device);
    default:
        return NO_ERROR;
    }
}

BOOL DeleteAllPorts() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // Only present devices of the Ports class are listed. If no list can be built, the call counts
    // as success.
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return TRUE;
    BOOL result = TRUE;
    // cbSize must be valid before every SetupDiEnumDeviceInfo call, so the loop's step sets it
    // again.
    SP_DEVINFO_DATA device{sizeof device};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device);
         ++index, device.cbSize = sizeof device) {
        if (!IsVirtualPortDevice(set, &device))
            continue;
        CPortConfig config;
        if (ExchangeDeviceRegistry(&config, kExchangeLoad, set, &device)) {
            HANDLE port = OpenVspPort(config.PortName, FALSE);
            // A port that cannot be found is still removed. Any other open failure stops the loop
            // and makes the result FALSE.
            if (port == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
                result = FALSE; // an application holds it: it and the ports after it stay
                break;
            }
            if (config.Subst && GetPlatformCode() != PlatformCode::Windows2000)
                SetPortSubstitution(config.PortName, FALSE);
            if (port != INVALID_HANDLE_VALUE)
                CloseHandle(port);
        }
        // A device whose settings fail to load is still removed.
        SetupDiCallClassInstaller(DIF_REMOVE, set, &device);
    }
    SetupDiDestroyDeviceInfoList(set);
    return result;
}

BOOL DeleteAllPortsDecorated() {
    return DeleteAllPorts();
}

// Both installers use InstallDriverService with a fixed service name and a driver image path
// relative to the system root.
BOOL InstallMonitorService() {
    return InstallDriverService("tessil", "VSP Monitor Service", "System32\\DRIVERS\\tessil.sys");
}

BOOL InstallMirelNt4Service() {
    return InstallDriverService("mirel", "VSP Service", "System32\\DRIVERS\\mirel.sys");
}

// The signature follows rundll32's entry form; only the window is used, as the dialog's parent
// when one is given.
void PinDemo(HWND owner, HINSTANCE, LPSTR, int) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    CPinDemoDlg dialog(owner != nullptr ? CWnd::FromHandle(owner) : nullptr);
    dialog.DoModal();
}

// The icon size is written one smaller, announced with a broadcast, then written back.
// SHChangeNotify with -1 then asks for every image to be updated. For example, "32" becomes "31",
// is broadcast, and goes back to "32".
BOOL UpdateShellIcons() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics", 0, KEY_ALL_ACCESS,
                      &key) != ERROR_SUCCESS)
        return FALSE;
    char text[kShellIconSizeBytes + 1] = {};
    DWORD size = kShellIconSizeBytes;
    DWORD type = 0;
    if (RegQueryValueExA(key, "Shell Icon Size", nullptr, &type, reinterpret_cast<BYTE*>(text),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        RegCloseKey(key);
        return FALSE;
    }
    // Text that is not a number gives 0; -1 is then written, and 0 is stored at the end.
    const long iconSize = std::strtol(text, nullptr, 10);
    auto write = [key](long value) {
        char number[24]; // the longest long, its sign and the terminator
        std::snprintf(number, sizeof number, "%ld", value);
        // The byte count includes the terminating zero of the REG_SZ string.
        RegSetValueExA(key, "Shell Icon Size", 0, REG_SZ, reinterpret_cast<const BYTE*>(number),
                       static_cast<DWORD>(std::strlen(number) + 1));
    };
    write(iconSize - 1);
    DWORD_PTR answer = 0;
    // Waits up to 5000 ms for each window, so one hung window cannot hold up the call.
    SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, 0, SMTO_NORMAL, 5000, &answer);
    write(iconSize);
    SHChangeNotify(SHCNE_UPDATEIMAGE, SHCNF_DWORD,
                   reinterpret_cast<LPCVOID>(static_cast<LONG_PTR>(-1)), nullptr);
    RegCloseKey(key);
    return TRUE;
}

} // extern "C"
