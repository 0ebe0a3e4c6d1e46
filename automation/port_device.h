#pragma once
// The device layer: virtual port devices of the Ports setup class with the hardware ID
// "*VSP", created, found, opened, removed and substituted, the same design on each platform
// code with its own steps. The callers hold their own locks (the manager's, or a port
// object's); the operations take none. Failures carry error information through messages.h.

#include "automation/module_state.h"
#include "automation/port_settings.h"
#include "devices/port_devices.h"
#include "platform/win32/types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portman {

class PortManager;
class VSPort;

// The primitives, the control codes and the names the control-panel library shares.
using namespace vspdevices::control_codes;
using vspdevices::kManagerDevicePath;
using vspdevices::kSerialCommKeyPath;
using vspdevices::kUnreadablePortStatus;

using vspdevices::ChangeDeviceState;
using vspdevices::Door;
using vspdevices::FindPortDevice;
using vspdevices::FindPortInList;
using vspdevices::IsVirtualPortDevice;
using vspdevices::ReadDevicePortName;
using vspdevices::UpdateSerialCommMap;

inline constexpr char kSubstKeyPath[] = "Software\\OMBREL\\VAR Ezivoro";
// A device's texts (port name, instance ID, friendly name) are read as the tools read them, into
// a buffer of this size: a value larger than its buffer counts as absent.
inline constexpr DWORD kTextBuffer = 260;

// One port of the manager's list, in device enumeration order.
struct PortNode {
    std::string portName;     // empty when the device key or its value cannot be read
    std::string friendlyName; // "?" when the property cannot be read
    SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA)};
    DWORD lastError = kUnreadablePortStatus;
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

// The shared OpenVspPort for this library's platform; a path longer than 260 characters is
// refused (ERROR_FILENAME_EXCED_RANGE) without calling the system.
HANDLE OpenVspPort(std::string_view name, Door door);
bool EnumeratePorts(PortManager& manager);
// The record, when given, gives the name and settings; otherwise the device's installation
// asks for them. `createdName` is empty when no name came back.
bool AddPort(PortManager& manager, HWND parent, PortSettings* record, std::string* createdName);
bool DeletePort(PortManager& manager, PortNode& node);
bool IsPortNameUsed(std::string_view name);
// Why the record may not be stored for the device `own` (its device instance; 0 for a port not
// made yet): another virtual port listens on the data port it would listen on. Empty when
// nothing stands in its way.
std::string DataPortConflict(const PortSettings& record, DWORD own);
bool SetPortSubstitution(std::string_view name, bool on);
// The tools' key (kSubstKeyPath), created when missing; null after message 104 with its code.
HKEY OpenSubstKey();
// SubstPorts of that key (up to its first NUL, 32 KiB at most); empty when absent or larger.
std::string ReadSubstList(HKEY key);
// SubstPorts written as REG_SZ with its NUL.
void WriteSubstList(HKEY key, const std::string& list);
// True when SERIALCOMM lists the name.
bool SerialCommLists(std::string_view name);

} // namespace portman
