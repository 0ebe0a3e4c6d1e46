// A stand-in for the applet library's properties entry, for the automation tests: built as
// "nvlpanel" into a folder of its own (never the module path), so only a load by full path
// finds it. UpdateProperties counts its calls in HKLM\Software\AppletTest\Calls and answers
// ERROR_CANCELLED, as a user's cancel would.

#include "platform/win32/module.h"
#include "platform/win32/registry.h"

extern "C" {

DWORD UpdateProperties(void* port, const GUID* iid, DWORD flags) VSP_EXPORT_AS("UpdateProperties");

DWORD UpdateProperties(void*, const GUID*, DWORD) {
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\AppletTest", &key) == ERROR_SUCCESS) {
        DWORD calls = 0;
        DWORD size = sizeof calls;
        RegQueryValueExA(key, "Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(&calls), &size);
        ++calls;
        RegSetValueExA(key, "Calls", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&calls),
                       sizeof calls);
        RegCloseKey(key);
    }
    return ERROR_CANCELLED;
}

} // extern "C"
