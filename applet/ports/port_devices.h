#pragma once
// The applets' port device operations: virtual port devices of the Ports setup class with the
// hardware ID "*VSP", opened exclusively, substituted for standard COM ports, entered in
// SERIALCOMM; the standard ports that may be replaced; and the platform code, determined once
// when the library starts. Failures are shown to the user in message boxes (panel_strings.h).
// All of it runs on the user-interface thread.

#include "platform/ui/afxwin.h"
#include "platform/win32/setupapi.h"

#include <optional>
#include <string_view>
#include <vector>

// The tools' platform code.
enum class PlatformCode : int {
    WindowsNT4 = 0,
    Windows2000 = 1,
    Windows95 = 2,
    Windows98Me = 3,
    Unsupported = 4,
};

// Determines the platform code from the system's version; FALSE when it is unsupported.
BOOL DetectPlatform();
PlatformCode GetPlatformCode();
bool OnWindows9x();

// Private control codes of the port drivers and of the outside Windows NT 4.0 driver.
constexpr DWORD IOCTL_VAVADAPORT_RELOAD_CONFIG = 0x001B2004;
constexpr DWORD IOCTL_VAVADAPORT_GET_HANDLE = 0x001B2008;
constexpr DWORD IOCTL_VAVADAPORT_CONFIG_HANDLE = 0x001B200C;
constexpr DWORD IOCTL_VAVADAMAN_STOP_PORT = 0x80A1200F;
constexpr DWORD IOCTL_VAVADAMAN_DELETE_PORT = 0x80A1200B;
constexpr DWORD IOCTL_VAVADAMAN_ADD_PORT = 0x80A12007;
// The Windows 9x escape that marks a port handle as the configuration handle.
constexpr DWORD SETCONFIGHANDLE = 201;
// LastError of a port whose key or value cannot be read.
constexpr DWORD kUnreadablePortStatus = 4319;

inline constexpr char kManagerDevicePath[] = "\\\\.\\VavAdaMan";
inline constexpr char kPortManagerKey[] = "VAR Ezivoro"; // under HKLM\Software\OMBREL
inline constexpr char kSerialCommKey[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "\\.\<name>", or with the door "\\.\RoveDiroVOD<name>" on the NT kinds, opened exclusively
// and marked as the configuration handle. INVALID_HANDLE_VALUE with the last error
// (ERROR_FILE_NOT_FOUND: no such port; any other code: the port exists but is busy).
HANDLE OpenVspPort(LPCSTR name, BOOL door);

BOOL IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
// The position of a whole word in a blank-separated list, without regard to case.
std::optional<size_t> FindPortInList(std::string_view name, std::string_view list);
BOOL FindPortDevice(LPCSTR name, BOOL skipVirtual, HDEVINFO set, SP_DEVINFO_DATA* device);
BOOL ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device);
BOOL UpdateSerialCommMap(LPCSTR name, BOOL add);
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
