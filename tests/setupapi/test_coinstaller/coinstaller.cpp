// A co-installer for the setup tests. It appends the name of every installation function it
// sees to HKLM\Software\SetupTest\Calls ("DIF 2;DIF 5;...") and answers ERROR_CANCELLED for
// the function whose number HKLM\Software\SetupTest\Refuse holds.

#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <string>

namespace {

constexpr char kKey[] = "Software\\SetupTest";

} // namespace

extern "C" {

DWORD CoDeviceInstall(DI_FUNCTION function, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA)
    VSP_EXPORT_AS("CoDeviceInstall");

DWORD CoDeviceInstall(DI_FUNCTION function, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA) {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kKey, &key) != ERROR_SUCCESS)
        return NO_ERROR;
    char calls[4096] = {};
    DWORD size = sizeof calls - 64;
    if (RegQueryValueExA(key, "Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(calls), &size) !=
        ERROR_SUCCESS)
        calls[0] = '\0';
    std::string text = std::string(calls) + "DIF " + std::to_string(function) + ";";
    RegSetValueExA(key, "Calls", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    DWORD refuse = 0;
    size = sizeof refuse;
    bool refused = RegQueryValueExA(key, "Refuse", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&refuse), &size) == ERROR_SUCCESS &&
                   refuse == function;
    RegCloseKey(key);
    return refused ? ERROR_CANCELLED : NO_ERROR;
}

} // extern "C"
