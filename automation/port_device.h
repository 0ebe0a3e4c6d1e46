#pragma once
// The device layer: virtual port devices of the Ports setup class with the hardware ID
// "*VSP", created, found, opened, removed and substituted, the same design on each platform
// code with its own steps. The callers hold their own locks (the manager's, or a port
// object's); the operations take none. Failures carry error information through messages.h.

#include "automation/module_state.h"
#include "automation/port_settings.h"
#include "platform/win32/types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portman {

class PortManager;
class VSPort;

// Private control codes of the port drivers and of the outside Windows NT 4.0 driver's
// manager device.
constexpr DWORD IOCTL_VAVADAPORT_RELOAD_CONFIG = 0x001B2004;
constexpr DWORD IOCTL_VAVADAPORT_GET_HANDLE = 0x001B2008;
constexpr DWORD IOCTL_VAVADAPORT_CONFIG_HANDLE = 0x001B200C;
constexpr DWORD IOCTL_VAVADAMAN_ADD_PORT = 0x80A12007;
constexpr DWORD IOCTL_VAVADAMAN_STOP_PORT = 0x80A1200F;
constexpr DWORD IOCTL_VAVADAMAN_DELETE_PORT = 0x80A1200B;
// The Windows 9x escape that marks a port handle as the configuration handle.
constexpr DWORD SETCONFIGHANDLE = 201;
// LastError of a port whose key or value cannot be read.
constexpr DWORD kUnreadableStatus = 4319;

inline constexpr char kManagerDevicePath[] = "\\\\.\\VavAdaMan";
inline constexpr char kSubstKeyPath[] = "Software\\OMBREL\\VAR Ezivoro";
inline constexpr char kSerialCommKeyPath[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// One port of the manager's list, in device enumeration order.
struct PortNode {
    std::string portName;     // empty when the device key or its value cannot be read
    std::string friendlyName; // "?" when the property cannot be read
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA)};
    DWORD lastError = kUnreadableStatus;
    VSPort* port = nullptr; // the attached port object; the node holds one reference
};

// The manager's device state.
struct DeviceLayer {
    HDEVINFO set = INVALID_HANDLE_VALUE; // present Ports-class devices
    HANDLE managerDevice = INVALID_HANDLE_VALUE;
    std::vector<std::unique_ptr<PortNode>> nodes;

    // Windows NT 4.0 without the manager device: nothing may change devices.
    bool ReadOnly() const;
};

bool IsVirtualPortDevice(HDEVINFO set, SP_DEVINFO_DATA* device);
// The position of `name` in a blank-separated list (a whole word, without regard to case).
std::optional<size_t> FindPortInList(std::string_view name, std::string_view list);
enum class Door { No, Yes };
// "\\.\<name>", or "\\.\RoveDiroVOD<name>" for the door on the NT kinds, opened exclusively and
// marked as the configuration handle. INVALID_HANDLE_VALUE with the last error
// (ERROR_FILE_NOT_FOUND: no such port; any other code: it exists but is busy).
HANDLE OpenVspPort(std::string_view name, Door door);
bool EnumeratePorts(PortManager& manager);
// The record, when given, gives the name and settings; otherwise the device's installation
// asks for them. `createdName` is empty when no name came back.
bool AddPort(PortManager& manager, HWND parent, PortSettings* record, std::string* createdName);
bool DeletePort(PortManager& manager, PortNode& node);
bool FindPortDevice(std::string_view name, bool skipVirtual, HDEVINFO set, SP_DEVINFO_DATA* device);
bool IsPortNameUsed(std::string_view name);
bool ChangeDeviceState(DWORD state, HDEVINFO set, SP_DEVINFO_DATA* device);
bool SetPortSubstitution(std::string_view name, bool on);
bool UpdateSerialCommMap(std::string_view name, bool add);
// True when SERIALCOMM lists the name.
bool SerialCommLists(std::string_view name);

// Reads PortName from the device key (read access); empty when it cannot.
std::string ReadDevicePortName(HDEVINFO set, SP_DEVINFO_DATA* device);

} // namespace portman
