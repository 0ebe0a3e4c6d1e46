#pragma once
// The small operations on virtual port devices (Ports setup class, hardware ID "*VSP") and on
// the standard ports they may replace: recognising and finding devices, reading their names,
// opening a port, switching a device's state, the blank-separated SubstPorts list and the
// SERIALCOMM map. None of them reports a failure: they answer it, with the last error where
// the callers report one, and each caller tells the user its own way. They take no locks.

#include "devices/platform_code.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"

#include <optional>
#include <string>
#include <string_view>

namespace vspdevices {

// Private control codes of the port drivers and of the outside Windows NT 4.0 driver's
// manager device, and the Windows 9x escape; a namespace of their own, so that each library
// brings them in whole under these platform-style names.
namespace control_codes {
constexpr DWORD IOCTL_VAVADAPORT_RELOAD_CONFIG = 0x001B2004;
constexpr DWORD IOCTL_VAVADAPORT_GET_HANDLE = 0x001B2008;
constexpr DWORD IOCTL_VAVADAPORT_CONFIG_HANDLE = 0x001B200C;
constexpr DWORD IOCTL_VAVADAMAN_ADD_PORT = 0x80A12007;
constexpr DWORD IOCTL_VAVADAMAN_STOP_PORT = 0x80A1200F;
constexpr DWORD IOCTL_VAVADAMAN_DELETE_PORT = 0x80A1200B;
// The Windows 9x escape that marks a port handle as the configuration handle.
constexpr DWORD SETCONFIGHANDLE = 201;
} // namespace control_codes
using namespace control_codes;

// LastError of a port whose key or value cannot be read.
constexpr DWORD kUnreadablePortStatus = 4319;

inline constexpr char kManagerDevicePath[] = "\\\\.\\VavAdaMan";
inline constexpr char kSerialCommKeyPath[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// True when the hardware ID property (read into 260 bytes) is "*VSP", without regard to case.
bool IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
// The friendly name property (260 bytes at most); "?" when it cannot be read.
std::string ReadFriendlyName(HDEVINFO set, SP_DEVINFO_DATA* device);
// PortName of the device key opened with `access` (260 bytes at most); empty when the key or
// the value cannot be read.
std::string ReadDevicePortName(HDEVINFO set, SP_DEVINFO_DATA* device, REGSAM access);
// The first device of the set, by index from 0, whose PortName (device key opened with full
// access) equals `name` without regard to case; `skipVirtual` passes over the virtual ports.
// Its data is left in `device`. An empty name names no device.
bool FindPortDevice(std::string_view name, bool skipVirtual, HDEVINFO set, SP_DEVINFO_DATA* device);
// The same, among the virtual ports only.
bool FindVirtualPortDevice(std::string_view name, HDEVINFO set, SP_DEVINFO_DATA* device);
// A DIF_PROPERTYCHANGE of the device to `state` (DICS_ENABLE, DICS_DISABLE, DICS_PROPCHANGE),
// for all hardware profiles.
bool ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device);

// The position of `name` in a blank-separated list: a whole word, without regard to case, so
// COM1 is not found in "COM12". None when the name or the list is empty.
std::optional<size_t> FindPortInList(std::string_view name, std::string_view list);
// One blank and the name appended, unless the list holds it already.
void AddToPortList(std::string* list, std::string_view name);
// Every occurrence of the name taken out; the blank before each stays.
void RemoveFromPortList(std::string* list, std::string_view name);

enum class Door { No, Yes };
// "\\.\<name>", or with the door "\\.\RoveDiroVOD<name>" on the NT kinds, opened exclusively and
// marked as the configuration handle. INVALID_HANDLE_VALUE with the last error
// (ERROR_FILE_NOT_FOUND: no such port; any other code: the port exists but is busy).
HANDLE OpenVspPort(std::string_view name, Door door, PlatformCode platform);

// Windows 9x: the standard port `name` disabled while a virtual port substitutes it, enabled
// again when it no longer does (a property change first, then the new state).
enum class StandardPortSwitch {
    Switched,
    NotFound,        // no standard port device has that name
    DeviceSetFailed, // the present Ports-class devices could not be listed; last error set
    StateNotChanged, // a state change failed; last error set
};
StandardPortSwitch SwitchStandardPort(std::string_view name, bool substituted);

// Adds the value `name` = `name` to SERIALCOMM, or deletes it; false without a name or the key.
bool UpdateSerialCommMap(std::string_view name, bool add);

// Windows NT 4.0: the outside driver stops and deletes the port it knows by the identity that
// the open port gives; the port handle is closed on the way. The failed step's name with its
// last error, or null.
const char* DeleteFromManagerDevice(HANDLE port, HANDLE managerDevice);

} // namespace vspdevices
