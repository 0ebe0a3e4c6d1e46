/*
 * Implements the device and port-list helpers on top of setupapi and the registry. Device lookups
 * walk a caller's device set by index, tell virtual ports from standard ones by hardware ID, and
 * match on the PortName value of the device key. The list helpers treat SubstPorts as
 * blank-separated words matched whole and without regard to case. Where a caller reports the last
 * error afterwards, a function saves it across its own cleanup calls and restores it.
 */
#include "devices/port_devices.h"

#include "platform/win32/comm.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"

#include <cctype>
#include <cstring>

namespace vspdevices {

namespace {

constexpr DWORD kPropertyBuffer = 260;

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    // Two zero bytes stay beyond the 260 read, so the text ends in NUL even when the property
    // fills the buffer.
    char ids[kPropertyBuffer + 2] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_HARDWAREID, nullptr,
                                           reinterpret_cast<BYTE*>(ids), kPropertyBuffer, nullptr))
        return false;
    // lstrcmpiA stops at the first NUL, so only the first ID of the multi-string is compared.
    return lstrcmpiA(ids, "*VSP") == 0;
}

std::string ReadFriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    // The extra byte keeps the name terminated when the property fills all 260 bytes.
    char friendly[kPropertyBuffer + 1] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), kPropertyBuffer,
                                           nullptr))
        return "?";
    return friendly;
}

std::string ReadDevicePortName(HDEVINFO set, SP_DEVINFO_DATA* device, REGSAM access) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, access);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return {};
    char name[kPropertyBuffer + 1] = {};
    DWORD size = kPropertyBuffer;
    LONG result =
        RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    // The length is cut at the first NUL within the returned size, so the stored terminator never
    // becomes part of the string.
    return result == ERROR_SUCCESS ? std::string(name, strnlen(name, size)) : std::string();
}

namespace {

enum class PortKind { Any, Standard, Virtual };

bool FindPortDeviceOfKind(std::string_view name, PortKind kind, HDEVINFO set,
                          SP_DEVINFO_DATA* device) {
    if (name.empty())
        return false;
    std::string wanted(name);
    // The walk ends when SetupDiEnumDeviceInfo fails past the last index, and the function then
    // answers false.
    for (DWORD index = 0;; ++index) {
        device->cbSize = sizeof(SP_DEVINFO_DATA);
        if (!SetupDiEnumDeviceInfo(set, index, device))
            return false;
        // Standard skips the virtual ports and Virtual skips all others; Any reads no hardware ID.
        if (kind != PortKind::Any &&
            IsVirtualPortDevice(set, device) != (kind == PortKind::Virtual))
            continue;
        // A device whose key cannot be opened, or that has no PortName, gives an empty name and
        // never matches.
        std::string portName = ReadDevicePortName(set, device, KEY_ALL_ACCESS);
        if (!portName.empty() && lstrcmpiA(portName.c_str(), wanted.c_str()) == 0)
            return true;
    }
}

} // namespace

bool FindPortDevice(std::string_view name, bool skipVirtual, HDEVINFO set,
                    SP_DEVINFO_DATA* device) {
    return FindPortDeviceOfKind(name, skipVirtual ? PortKind::Standard : PortKind::Any, set,
                                device);
}

bool FindVirtualPortDevice(std::string_view name, HDEVINFO set, SP_DEVINFO_DATA* device) {
    return FindPortDeviceOfKind(name, PortKind::Virtual, set, device);
}

bool ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device) {
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = state;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    // The parameters are set first because the DIF_PROPERTYCHANGE call reads them; a failed set
    // stops the chain before the installer is called.
    return SetupDiSetClassInstallParamsA(set, device, &params.ClassInstallHeader, sizeof params) &&
           SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, device);
}

std::optional<size_t> FindPortInList(std::string_view name, std::string_view list) {
    if (name.empty() || list.empty())
        return std::nullopt;
    size_t at = 0;
    // Each pass skips blanks, then measures one word. With name "COM1" and list " COM12 com1",
    // COM12 is 5 long and passed over, and com1 matches at position 7.
    while (at < list.size()) {
        while (at < list.size() && IsBlank(list[at]))
            ++at;
        size_t end = at;
        while (end < list.size() && !IsBlank(list[end]))
            ++end;
        // The lengths are compared first, so CompareStringA sees equal counts; it compares in the
        // system locale, ignoring case.
        if (end - at == name.size() &&
            CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, list.data() + at,
                           static_cast<int>(name.size()), name.data(),
                           static_cast<int>(name.size())) == CSTR_EQUAL)
            return at;
        at = end;
    }
    return std::nullopt;
}

void AddToPortList(std::string* list, std::string_view name) {
    // Only a missing name gives an empty optional, so a match at position 0 still counts as
    // present.
    if (!FindPortInList(name, *list))
        *list += " " + std::string(name);
}

void RemoveFromPortList(std::string* list, std::string_view name) {
    // The search restarts from the start after each erase and leaves the blanks, so " COM1 COM1"
    // becomes two blanks after two passes.
    while (std::optional<size_t> found = FindPortInList(name, *list))
        list->erase(*found, name.size());
}

HANDLE OpenVspPort(std::string_view name, Door door, PlatformCode platform) {
    const bool nineX = IsWindows9x(platform);
    std::string path = "\\\\.\\";
    // On the 9x kinds the door is ignored and the plain name is opened.
    if (door == Door::Yes && !nineX)
        path += "RoveDiroVOD";
    path += name;
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return port;
    // The driver keeps still until the port is next opened; what the marking answers does not
    // matter.
    DWORD error = GetLastError();
    // Windows 9x marks the handle through the comm escape; the NT kinds use the port driver's
    // control code.
    if (nineX) {
        EscapeCommFunction(port, SETCONFIGHANDLE);
    } else {
        DWORD returned = 0;
        DeviceIoControl(port, IOCTL_VAVADAPORT_CONFIG_HANDLE, nullptr, 0, nullptr, 0, &returned,
                        nullptr);
    }
    // Callers see the code as it stood after the open, not whatever the marking call left.
    SetLastError(error);
    return port;
}

StandardPortSwitch SwitchStandardPort(std::string_view name, bool substituted) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return StandardPortSwitch::DeviceSetFailed;
    SP_DEVINFO_DATA device{sizeof device};
    StandardPortSwitch outcome = StandardPortSwitch::NotFound;
    // true skips virtual ports, so a virtual port with the same name is never switched.
    if (FindPortDevice(name, true, set, &device)) {
        // A failed property change skips the enable or disable, and the outcome is then
        // StateNotChanged.
        bool changed = ChangeDeviceState(DICS_PROPCHANGE, set, &device) &&
                       ChangeDeviceState(substituted ? DICS_DISABLE : DICS_ENABLE, set, &device);
        outcome = changed ? StandardPortSwitch::Switched : StandardPortSwitch::StateNotChanged;
    }
    // The caller reports a failed change with its code.
    DWORD error = GetLastError();
    // The error is saved before this cleanup call, which may change it.
    SetupDiDestroyDeviceInfoList(set);
    SetLastError(error);
    return outcome;
}

bool UpdateSerialCommMap(std::string_view name, bool add) {
    if (name.empty())
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
        return false;
    std::string value(name);
    // The value name and its data are both the port name, and the size counts the NUL that REG_SZ
    // data carries. true reports only that the key opened.
    if (add)
        RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    else
        RegDeleteValueA(key, value.c_str());
    RegCloseKey(key);
    return true;
}

const char* DeleteFromManagerDevice(HANDLE port, HANDLE managerDevice) {
    DWORD identity = 0;
    DWORD returned = 0;
    // The port driver answers its own identity for this handle; the manager device takes that
    // number to name the port.
    BOOL got = DeviceIoControl(port, IOCTL_VAVADAPORT_GET_HANDLE, nullptr, 0, &identity,
                               sizeof identity, &returned, nullptr);
    // The error is saved before CloseHandle, so a failed query reports its own code.
    DWORD error = GetLastError();
    CloseHandle(port);
    if (!got) {
        SetLastError(error);
        return "DeviceIoControl(IOCTL_VAVADAPORT_GET_HANDLE)";
    }
    // Stop comes before delete; a failed stop returns without trying the delete, leaving the
    // manager's last error.
    if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_STOP_PORT, &identity, sizeof identity,
                         nullptr, 0, &returned, nullptr))
        return "DeviceIoControl(IOCTL_VAVADAMAN_STOP_PORT)";
    if (!DeviceIoControl(managerDevice, IOCTL_VAVADAMAN_DELETE_PORT, &identity, sizeof identity,
                         nullptr, 0, &returned, nullptr))
        return "DeviceIoControl(IOCTL_VAVADAMAN_DELETE_PORT)";
    return nullptr;
}

} // namespace vspdevices
