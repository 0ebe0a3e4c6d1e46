#pragma once
// The applets' port device operations: virtual port devices of the Ports setup class with the
// hardware ID "*VSP", opened exclusively, substituted for standard COM ports, entered in
// SERIALCOMM; the standard ports that may be replaced; and the platform code, determined once
// when the library starts. Failures are shown to the user in message boxes (panel_strings.h).
// All of it runs on the user-interface thread.

#include "devices/port_devices.h"
#include "platform/ui/afxwin.h"
#include "platform/win32/setupapi.h"

#include <optional>
#include <string_view>
#include <vector>

// The tools' platform code.
using vspdevices::PlatformCode;

// Determines the platform code from the system's version; FALSE when it is unsupported.
BOOL DetectPlatform();
PlatformCode GetPlatformCode();
bool OnWindows9x();

// The control codes and names shared with the automation library.
using namespace vspdevices::control_codes;
using vspdevices::kManagerDevicePath;
using vspdevices::kUnreadablePortStatus;

inline constexpr char kPortManagerKey[] = "VAR Ezivoro"; // under HKLM\Software\OMBREL
inline constexpr const auto& kSerialCommKey = vspdevices::kSerialCommKeyPath;

// The shared OpenVspPort (devices/port_devices.h) on the applets' platform: the port
// opened exclusively as the configuration handle, through the door on the NT kinds when asked.
// The path has no length limit of its own.
HANDLE OpenVspPort(LPCSTR name, BOOL door);

// The shared primitives (devices/port_devices.h) in the applets' types.
inline BOOL IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device) {
    return vspdevices::IsVirtualPortDevice(set, device);
}
using vspdevices::FindPortInList;
inline BOOL FindPortDevice(LPCSTR name, BOOL skipVirtual, HDEVINFO set, SP_DEVINFO_DATA* device) {
    return vspdevices::FindPortDevice(name != nullptr ? name : "", skipVirtual != FALSE, set,
                                      device);
}
inline BOOL ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device) {
    return vspdevices::ChangeDeviceState(state, set, device);
}
inline BOOL UpdateSerialCommMap(LPCSTR name, BOOL add) {
    return name != nullptr && vspdevices::UpdateSerialCommMap(name, add != FALSE);
}

// Adds the name to SubstPorts (on) or takes it out (off); on Windows 9x the standard port is
// disabled or enabled again. A missing key is created; a missing value is written.
BOOL SetPortSubstitution(LPCSTR name, BOOL on);
// The SubstPorts text; empty when the key or the value is absent.
CString ReadSubstPorts();

struct SubstitutablePort {
    CString portName;
    CString displayText;
    int flag = 1;
};
// The standard COM ports that a virtual port may replace, those already replaced left out.
BOOL EnumSubstitutablePorts(std::vector<SubstitutablePort>* ports);

// The first "COM<n>" from `first` to `last` that no port holds, or empty.
CString FindFreeComName(int first, int last);
