// The device layer's small operations: recognising, finding and opening ports, device state,
// COM-port substitution and the SERIALCOMM map.

#include "automation/port_device.h"

#include "automation/messages.h"
#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/registry.h"

#include <cctype>
#include <cstring>

namespace portman {

namespace {

constexpr DWORD kPropertyBuffer = 260;
constexpr size_t kMaximumPath = 260;
// SubstPorts is read whole up to this size; a larger value counts as absent.
constexpr DWORD kMaximumSubstList = 32 * 1024;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool DeviceLayer::ReadOnly() const {
    return Platform() == PlatformCode::WindowsNT4 && managerDevice == INVALID_HANDLE_VALUE;
}

bool IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char ids[kPropertyBuffer + 2] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), kPropertyBuffer, nullptr))
        return false;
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

HANDLE OpenVspPort(std::string_view name, Door door) {
    std::string path = "\\\\.\\";
    if (door == Door::Yes && !OnWindows9x())
        path += "RoveDiroVOD";
    path += name;
    if (path.size() + 1 > kMaximumPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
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

std::string ReadDevicePortName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return {};
    char name[kPropertyBuffer + 1] = {};
    DWORD size = kPropertyBuffer;
    LONG result =
        RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(name, strnlen(name, size)) : std::string();
}

bool FindPortDevice(std::string_view name, bool skipVirtual, HDEVINFO set,
                    SP_DEVINFO_DATA* device) {
    std::string wanted(name);
    for (DWORD index = 0;; ++index) {
        device->cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(set, index, device))
            return false;
        if (skipVirtual && IsVirtualPortDevice(set, device))
            continue;
        HKEY key =
            SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
        if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
            continue;
        char portName[kPropertyBuffer + 1] = {};
        DWORD size = kPropertyBuffer;
        LONG result = RegQueryValueExA(key, "PortName", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(portName), &size);
        RegCloseKey(key);
        if (result == ERROR_SUCCESS && lstrcmpiA(portName, wanted.c_str()) == 0)
            return true;
    }
}

bool IsPortNameUsed(std::string_view name) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device{sizeof device};
    bool used = FindPortDevice(name, false, set, &device);
    SetupDiDestroyDeviceInfoList(set);
    return used;
}

bool ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device) {
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = state;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    return SetupDiSetClassInstallParamsA(set, device, &params.ClassInstallHeader, sizeof params) &&
           SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, device);
}

bool SetPortSubstitution(std::string_view name, bool on) {
    if (name.empty())
        return true;
    // The tools' key is made when a setup left it out.
    HKEY key = nullptr;
    LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSubstKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
    if (opened != ERROR_SUCCESS) {
        ReportErrorInfo(kMessageCouldNotOpenKey, static_cast<DWORD>(opened), IPortManager::kIid);
        return false;
    }
    if (OnWindows9x()) {
        HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) {
            ReportLastError(kMessageDeviceSetNotOpened, IPortManager::kIid);
            RegCloseKey(key);
            return false;
        }
        SP_DEVINFO_DATA device{sizeof device};
        bool found = FindPortDevice(name, true, set, &device);
        bool changed = found && ChangeDeviceState(DICS_PROPCHANGE, set, &device) &&
                       ChangeDeviceState(on ? DICS_DISABLE : DICS_ENABLE, set, &device);
        if (found && !changed)
            ReportLastError(kMessageStateNotChanged, IPortManager::kIid);
        SetupDiDestroyDeviceInfoList(set);
        if (!changed) {
            RegCloseKey(key);
            return false;
        }
    }
    // An absent list counts as empty and is written.
    std::string list;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, "SubstPorts", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size <= kMaximumSubstList) {
        list.assign(size, '\0');
        if (RegQueryValueExA(key, "SubstPorts", nullptr, &type,
                             reinterpret_cast<BYTE*>(list.data()), &size) != ERROR_SUCCESS)
            size = 0;
        list.resize(strnlen(list.c_str(), size));
    }
    if (on) {
        if (!FindPortInList(name, list))
            list += " " + std::string(name);
    } else {
        while (std::optional<size_t> found = FindPortInList(name, list))
            list.erase(*found, name.size()); // the blank before it stays
    }
    RegSetValueExA(key, "SubstPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   static_cast<DWORD>(list.size() + 1));
    RegCloseKey(key);
    return true;
}

bool UpdateSerialCommMap(std::string_view name, bool add) {
    if (name.empty())
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return false;
    std::string value(name);
    if (add)
        RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    else
        RegDeleteValueA(key, value.c_str());
    RegCloseKey(key);
    return true;
}

bool SerialCommLists(std::string_view name) {
    HKEY key = nullptr;
    if (name.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::string value(name);
    bool listed =
        RegQueryValueExA(key, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return listed;
}

} // namespace portman
