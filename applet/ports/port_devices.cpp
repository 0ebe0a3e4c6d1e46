// The applets' small device operations: recognising, finding and opening ports, device state,
// COM-port substitution, the SERIALCOMM map, the ports that may be replaced, and the platform
// code.

#include "applet/ports/port_devices.h"

#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/common/registry_exchange.h"
#include "applet/ports/panel_strings.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/nls.h"
#include "platform/win32/registry.h"
#include "platform/win32/version.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Size handed to RegEnumValueA for each name and its data; the zero-filled arrays below are one
// char longer, so what is read stays terminated even when it fills the whole size.
constexpr DWORD kSerialCommData = 260;
// Values of SERIALCOMM looked at, at most: the map holds one value per port.
constexpr DWORD kMaximumSerialCommValues = 1024;

// Windows2000 until DetectPlatform stores the detected code; GetPlatformCode, OnWindows9x and
// OpenVspPort all read this one value, so calls made before detection see Windows2000.
PlatformCode g_platform = PlatformCode::Windows2000; // set by DetectPlatform at start

PlatformCode PlatformOfVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return PlatformCode::Unsupported;
    return vspdevices::PlatformCodeOf(info);
}

// PortName of a device key (read access) through a registry exchange; empty when it cannot be
// read.
CString ReadPortName(HDEVINFO set, SP_DEVINFO_DATA* device) {
    CString name;
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // SetupDiOpenDevRegKey reports failure with INVALID_HANDLE_VALUE, not null, hence the cast;
    // the empty name then makes EnumDevicePorts skip the device.
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return name;
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CFX_String(&exchange, "PortName", &name);
    return name;
}

// The part of a SERIALCOMM value name after its last "\" and before its first digit.
std::string DeviceWord(const char* valueName) {
    // Example: "\Device\Serial0" gives "Serial0", the scan stops at index 6 and "Serial" is
    // returned; a name without a backslash is taken whole, and one without digits is returned
    // whole.
    const char* last = std::strrchr(valueName, '\\');
    std::string word = last != nullptr ? last + 1 : valueName;
    size_t digit = 0;
    while (digit < word.size() && !std::isdigit(static_cast<unsigned char>(word[digit])))
        ++digit;
    return word.substr(0, digit);
}

// Lists, for NT 4.0, each REG_SZ value of SERIALCOMM as a port named by its data, appending
// without clearing. Values that fail to read, for instance by exceeding the buffers, or have
// another type are skipped; the loop ends at ERROR_NO_MORE_ITEMS or after kMaximumSerialCommValues
// indexes.
BOOL EnumSerialCommPorts(std::vector<SubstitutablePort>* ports) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        AfxMessageBox(IDS_DEVICEMAP_KEY, MB_ICONERROR);
        return FALSE;
    }
    for (DWORD index = 0; index < kMaximumSerialCommValues; ++index) {
        char name[kSerialCommData + 1] = {};
        char data[kSerialCommData + 1] = {};
        // Both sizes are reset on each pass because RegEnumValueA overwrites them with the lengths
        // it read.
        DWORD nameSize = kSerialCommData;
        DWORD dataSize = kSerialCommData;
        DWORD type = 0;
        LONG result = RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                    reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // Compared without case on the word of the value name, not on its data.
        if (lstrcmpiA(DeviceWord(name).c_str(), "VavADA") == 0)
            continue; // a virtual port's own entry
        CString port(data);
        CString display;
        // Data "COM1" gives the display text "Serial Port (COM1)".
        display.Format("%s (%s)", "Serial Port", data);
        ports->push_back({port, display, 1});
    }
    RegCloseKey(key);
    return TRUE;
}

// Present Ports-class devices other than virtual ports, kept only when their PortName starts with
// "com" in any case, with the friendly name as display text. Appends without clearing; FALSE with
// a message when the device set cannot be had.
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
        std::string friendly = vspdevices::ReadFriendlyName(set, &device);
        CString name = ReadPortName(set, &device);
        // Only the first three characters are compared, so "COM12" and "com3" are kept while
        // "LPT1" and an empty name are not.
        if (name.GetLength() >= 3 &&
            CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name, 3, "com", 3) == CSTR_EQUAL)
            ports->push_back({name, CString(friendly.c_str()), 1});
        device.cbSize = sizeof device;
    }
    SetupDiDestroyDeviceInfoList(set);
    return TRUE;
}

// Windows 9x: the standard port disabled or enabled again; message 128 or 132 when that fails.
BOOL SwitchStandardPort(LPCSTR name, BOOL substituted) {
    // NotFound reaches the final FALSE without a message box, unlike the two reported failures.
    switch (vspdevices::SwitchStandardPort(name, substituted != FALSE)) {
    case vspdevices::StandardPortSwitch::Switched:
        return TRUE;
    case vspdevices::StandardPortSwitch::DeviceSetFailed:
        AfxMessageBox(IDS_DEVICE_SET, MB_ICONERROR);
        return FALSE;
    case vspdevices::StandardPortSwitch::StateNotChanged:
        AfxMessageBox(IDS_DEVICE_STATE, MB_ICONERROR);
        return FALSE;
    case vspdevices::StandardPortSwitch::NotFound:
        break;
    }
    return FALSE;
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
    return vspdevices::IsWindows9x(g_platform);
}

HANDLE OpenVspPort(LPCSTR name, BOOL door) {
    return vspdevices::OpenVspPort(name != nullptr ? name : "",
                                   door ? vspdevices::Door::Yes : vspdevices::Door::No, g_platform);
}

BOOL SetPortSubstitution(LPCSTR name, BOOL on) {
    // Nothing to record for an empty or missing name: success with no change.
    if (name == nullptr || *name == '\0')
        return TRUE;
    HKEY key = OpenSoftwareKey(kPortManagerKey, TRUE);
    if (key == nullptr) {
        AfxMessageBox(IDS_REGISTRY_KEY, MB_ICONERROR);
        return FALSE;
    }
    // On Windows 9x the standard port is switched before the list is touched; if that fails the
    // key is closed and SubstPorts stays as it was.
    if (OnWindows9x() && !SwitchStandardPort(name, on)) {
        RegCloseKey(key);
        return FALSE;
    }
    // Read and written as a text value: an absent list reads as empty and is written.
    CRegistryExchange exchange(FALSE, key, TRUE, FALSE);
    CString text;
    CFX_String(&exchange, "SubstPorts", &text);
    std::string list = text.Str();
    if (on)
        vspdevices::AddToPortList(&list, name);
    else
        vspdevices::RemoveFromPortList(&list, name);
    text = list.c_str();
    // The same exchange that read the list is switched to storing, so this second call writes the
    // edited text back.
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

// ports is cleared first, so a failed listing leaves it empty. NT 4.0 lists from SERIALCOMM and
// every other platform from the device set; a port is left out when FindPortInList finds its name
// in the SubstPorts text.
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

// A name is free only when opening it fails with ERROR_FILE_NOT_FOUND; one that opens is closed
// and skipped, and any other failure also counts as held. The range is inclusive, and first
// greater than last gives an empty name.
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
