// The device layer's small operations of this library: opening ports for its platform, the
// name check, the data port another port holds, COM-port substitution with its error
// information, and the SERIALCOMM lookup. The primitives underneath are shared with the
// control-panel library (devices/).

#include "automation/port_device.h"

#include "automation/messages.h"
#include "devices/data_port.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <cstring>

namespace portman {

namespace {

constexpr size_t kMaximumPath = 260;
// SubstPorts is read whole up to this size; a larger value counts as absent.
constexpr DWORD kMaximumSubstList = 32 * 1024;

// Windows 9x: the standard port disabled or enabled again; message 105 or 109 with the last
// error when that fails.
bool SwitchStandardPort(std::string_view name, bool substituted) {
    switch (vspdevices::SwitchStandardPort(name, substituted)) {
    case vspdevices::StandardPortSwitch::Switched:
        return true;
    case vspdevices::StandardPortSwitch::DeviceSetFailed:
        ReportLastError(kMessageDeviceSetNotOpened, IPortManager::kIid);
        return false;
    case vspdevices::StandardPortSwitch::StateNotChanged:
        ReportLastError(kMessageStateNotChanged, IPortManager::kIid);
        return false;
    case vspdevices::StandardPortSwitch::NotFound:
        break;
    }
    return false;
}

} // namespace

bool DeviceLayer::ReadOnly() const {
    return Platform() == PlatformCode::WindowsNT4 && managerDevice == INVALID_HANDLE_VALUE;
}

HANDLE OpenVspPort(std::string_view name, Door door) {
    // A path longer than the system's limit is refused before the system sees it.
    size_t pathLength = std::strlen("\\\\.\\") + name.size();
    if (door == Door::Yes && !OnWindows9x())
        pathLength += std::strlen("RoveDiroVOD");
    if (pathLength + 1 > kMaximumPath) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    return vspdevices::OpenVspPort(name, door, Platform());
}

bool IsPortNameUsed(std::string_view name) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device{sizeof device};
    bool used = FindPortDevice(name, false, set, &device);
    SetupDiDestroyDeviceInfoList(set);
    return used;
}

std::string DataPortConflict(const PortSettings& record, DWORD own) {
    return vspdevices::DataPortConflict(vspdevices::ListeningPortOf(record.TransportProtocol,
                                                                    record.RoutingMode,
                                                                    record.LocalDataPort),
                                        own);
}

HKEY OpenSubstKey() {
    // The tools' key is made when a setup left it out.
    HKEY key = nullptr;
    LONG opened = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSubstKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
    if (opened == ERROR_SUCCESS)
        return key;
    ReportErrorInfo(kMessageCouldNotOpenKey, static_cast<DWORD>(opened), IPortManager::kIid);
    return nullptr;
}

std::string ReadSubstList(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, "SubstPorts", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size > kMaximumSubstList)
        return {};
    std::string list(size, '\0');
    if (RegQueryValueExA(key, "SubstPorts", nullptr, &type, reinterpret_cast<BYTE*>(list.data()),
                         &size) != ERROR_SUCCESS)
        return {};
    list.resize(strnlen(list.c_str(), size));
    return list;
}

void WriteSubstList(HKEY key, const std::string& list) {
    RegSetValueExA(key, "SubstPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()),
                   static_cast<DWORD>(list.size() + 1));
}

bool SetPortSubstitution(std::string_view name, bool on) {
    if (name.empty())
        return true;
    HKEY key = OpenSubstKey();
    if (key == nullptr)
        return false;
    if (OnWindows9x() && !SwitchStandardPort(name, on)) {
        RegCloseKey(key);
        return false;
    }
    // An absent list counts as empty and is written.
    std::string list = ReadSubstList(key);
    if (on)
        vspdevices::AddToPortList(&list, name);
    else
        vspdevices::RemoveFromPortList(&list, name);
    WriteSubstList(key, list);
    RegCloseKey(key);
    return true;
}

bool SerialCommLists(std::string_view name) {
    HKEY key = nullptr;
    if (name.empty() ||
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    std::string value(name);
    bool listed =
        RegQueryValueExA(key, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return listed;
}

} // namespace portman
