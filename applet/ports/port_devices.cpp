// The applets' small device operations: recognising, finding and opening ports, device state,
// COM-port substitution, the SERIALCOMM map, the ports that may be replaced, and the platform
// code.

#include "applet/ports/port_devices.h"

#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/common/registry_exchange.h"
#include "applet/ports/panel_strings.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kPropertyBuffer = 260;
constexpr DWORD kSerialCommData = 260;
// Values of SERIALCOMM looked at, at most: the map holds one value per port.
constexpr DWORD kMaximumSerialCommValues = 1024;

PlatformCode g_platform = PlatformCode::Windows2000; // set by DetectPlatform at start

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

PlatformCode PlatformOfVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return PlatformCode::Unsupported;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (info.dwMajorVersion == 4)
            return PlatformCode::WindowsNT4;
        return info.dwMajorVersion > 4 ? PlatformCode::Windows2000 : PlatformCode::Unsupported;
    }
    if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0)
        return PlatformCode::Windows95;
    if (info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion > 0))
        return PlatformCode::Windows98Me;
    return PlatformCode::Unsupported;
}

// PortName of a device key; empty when it cannot be read.
CString ReadPortName(HDEVINFO set, SP_DEVINFO_DATA* device, REGSAM access) {
    CString name;
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return name;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "PortName", &name);
    return name;
}

// The part of a SERIALCOMM value name after its last "\" and before its first digit.
std::string DeviceWord(const char* valueName) {
    const char* last = std::strrchr(valueName, '\\');
    std::string word = last != nullptr ? last + 1 : valueName;
    size_t digit = 0;
    while (digit < word.size() && !std::isdigit(static_cast<unsigned char>(word[digit])))
        ++digit;
    return word.substr(0, digit);
}

BOOL EnumSerialCommPorts(std::vector<SubstitutablePort>* ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        AfxMessageBox(IDS_DEVICEMAP_KEY, MB_ICONERROR);
        return FALSE;
    }
    for (DWORD index = 0; index < kMaximumSerialCommValues; ++index) {
        char name[kSerialCommData + 1] = {};
        char data[kSerialCommData + 1] = {};
        DWORD nameSize = kSerialCommData;
        DWORD dataSize = kSerialCommData;
        DWORD type = 0;
        LONG result = RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        if (lstrcmpiA(DeviceWord(name).c_str(), "VavADA") == 0)
            continue; // a virtual port's own entry
        CString port(data);
        CString display;
        display.Format("%s (%s)", "Serial Port", data);
        ports->push_back({port, display, 1});
    }
    RegCloseKey(key);
    return TRUE;
}

BOOL EnumDevicePorts(std::vector<SubstitutablePort>* ports) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        AfxMessageBox(IDS_DEVICE_SET, MB_ICONERROR);
        return FALSE;
    }
    SP_DEVINFO_DATA device{sizeof device};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        if (IsVirtualPortDevice(set, &device))
            continue;
        char friendly[kPropertyBuffer + 1] = {};
        if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                               reinterpret_cast<BYTE*>(friendly), kPropertyBuffer,
                                               nullptr))
            std::strcpy(friendly, "?");
        CString name = ReadPortName(set, &device, KEY_READ);
        if (name.GetLength() >= 3 &&
            CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name, 3, "com", 3) == CSTR_EQUAL)
            ports->push_back({name, CString(friendly), 1});
        device.cbSize = sizeof device;
    }
    SetupDiDestroyDeviceInfoList(set);
    return TRUE;
}

} // namespace

BOOL DetectPlatform() {
    g_platform = PlatformOfVersion();
    return g_platform != PlatformCode::Unsupported;
}

PlatformCode GetPlatformCode() {
    return g_platform;
}

bool OnWindows9x() {
    return g_platform == PlatformCode::Windows95 || g_platform == PlatformCode::Windows98Me;
}

HANDLE OpenVspPort(LPCSTR name, BOOL door) {
    std::string path = "\\\\.\\";
    if (door && !OnWindows9x())
        path += "RoveDiroVOD";
    path += name != nullptr ? name : "";
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return port;
    // The driver keeps still until the port is next opened; what the marking answers does not
    // matter.
    DWORD error = GetLastError();
    if (OnWindows9x()) {
        EscapeCommFunction(port, SETCONFIGHANDLE);
    } else {
        DWORD returned = 0;
        DeviceIoControl(port, IOCTL_VAVADAPORT_CONFIG_HANDLE, nullptr, 0, nullptr, 0, &returned,
                        nullptr);
    }
    SetLastError(error);
    return port;
}

BOOL IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char ids[kPropertyBuffer + 2] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), kPropertyBuffer, nullptr))
        return FALSE;
    return lstrcmpiA(ids, "*VSP") == 0;
}

std::optional<size_t> FindPortInList(std::string_view name, std::string_view list) {
    if (name.empty() || list.empty())
        return std::nullopt;
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && IsBlank(list[at]))
            ++at;
        size_t end = at;
        while (end < list.size() && !IsBlank(list[end]))
            ++end;
        if (end - at == name.size() &&
            CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, list.data() + at,
                           static_cast<int>(name.size()), name.data(),
                           static_cast<int>(name.size())) == CSTR_EQUAL)
            return at;
        at = end;
    }
    return std::nullopt;
}

BOOL FindPortDevice(LPCSTR name, BOOL skipVirtual, HDEVINFO set, SP_DEVINFO_DATA* device) {
    for (DWORD index = 0;; ++index) {
        device->cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(set, index, device))
            return FALSE;
        if (skipVirtual && IsVirtualPortDevice(set, device))
            continue;
        CString portName = ReadPortName(set, device, KEY_ALL_ACCESS);
        if (!portName.IsEmpty() && lstrcmpiA(portName, name) == 0)
            return TRUE;
    }
}

BOOL ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device) {
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = state;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    return SetupDiSetClassInstallParamsA(set, device, &params.ClassInstallHeader, sizeof params) &&
           SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, device);
}

BOOL UpdateSerialCommMap(LPCSTR name, BOOL add) {
    if (name == nullptr || *name == '\0')
        return FALSE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return FALSE;
    if (add)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                       static_cast<DWORD>(std::strlen(name) + 1));
    else
        RegDeleteValueA(key, name);
    RegCloseKey(key);
    return TRUE;
}

BOOL SetPortSubstitution(LPCSTR name, BOOL on) {
    if (name == nullptr || *name == '\0')
        return TRUE;
    HKEY key = OpenSoftwareKey(kPortManagerKey, TRUE);
    if (key == nullptr) {
        AfxMessageBox(IDS_REGISTRY_KEY, MB_ICONERROR);
        return FALSE;
    }
    if (OnWindows9x()) {
        HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
            AfxMessageBox(IDS_DEVICE_SET, MB_ICONERROR);
            RegCloseKey(key);
            return FALSE;
        }
        SP_DEVINFO_DATA device{sizeof device};
        BOOL found = FindPortDevice(name, TRUE, set, &device);
        BOOL changed = found && ChangeDeviceState(DICS_PROPCHANGE, set, &device) &&
                       ChangeDeviceState(on ? DICS_DISABLE : DICS_ENABLE, set, &device);
        if (found && !changed)
            AfxMessageBox(IDS_DEVICE_STATE, MB_ICONERROR);
        SetupDiDestroyDeviceInfoList(set);
        if (!changed) {
            RegCloseKey(key);
            return FALSE;
        }
    }
    // Read and written as a text value: an absent list reads as empty and is written.
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CString text;
    CFX_String(&exchange, "SubstPorts", &text);
    std::string list = text.Str();
    std::string_view wanted(name);
    if (on) {
        if (!FindPortInList(wanted, list))
            list += " " + std::string(wanted);
    } else {
        while (std::optional<size_t> found = FindPortInList(wanted, list))
            list.erase(*found, wanted.size()); // the blank before it stays
    }
    text = list.c_str();
    exchange.SetStoring(TRUE);
    CFX_String(&exchange, "SubstPorts", &text);
    return TRUE;
}

CString ReadSubstPorts() {
    CString list;
    HKEY key = OpenSoftwareKey(kPortManagerKey, FALSE);
    if (key == nullptr)
        return list;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "SubstPorts", &list);
    return list;
}

BOOL EnumSubstitutablePorts(std::vector<SubstitutablePort>* ports) {
    ports->clear();
    std::vector<SubstitutablePort> found;
    BOOL listed = GetPlatformCode() == PlatformCode::WindowsNT4 ? EnumSerialCommPorts(&found)
                                                                : EnumDevicePorts(&found);
    if (!listed)
        return FALSE;
    CString replaced = ReadSubstPorts();
    for (SubstitutablePort& port : found)
        if (!FindPortInList(port.portName.Str(), replaced.Str()))
            ports->push_back(std::move(port));
    return TRUE;
}

CString FindFreeComName(int first, int last) {
    for (int n = first; n <= last; ++n) {
        CString name;
        name.Format("COM%d", n);
        HANDLE port = OpenVspPort(name, FALSE);
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
            continue;
        }
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return name;
    }
    return CString();
}
