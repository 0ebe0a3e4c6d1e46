/*
 * Builds a port's device-key path below HKEY_LOCAL_MACHINE and reads the LastError DWORD the port
 * keeps there.
 */
#include "tools/vspbox/port_keys.h"

#include "platform/win32/registry.h"

namespace vspbox {

std::string DeviceKeyPath(const std::string& instance) {
    return "SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
}

std::int64_t PortLastError(const std::string& instance) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DeviceKeyPath(instance).c_str(), 0, KEY_READ, &key) != 0)
        return -1;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(key, "LastError", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // The DWORD is widened to 64 bits, so a stored 0xFFFFFFFF stays apart from the -1 that means
    // no key, no value, or a value that is not a REG_DWORD.
    return result == 0 && type == REG_DWORD ? static_cast<std::int64_t>(value) : -1;
}

} // namespace vspbox
