#pragma once
// The device information sets behind HDEVINFO, shared by the setupapi_*.cpp files.

#include "platform/win32/setupapi.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vsp::setup {

// One compatible driver from an INF file's models.
struct DriverInfo {
    std::string description;
    std::string manufacturer;
    std::string provider;
    std::string infPath; // the Windows file name ("C:\WINDOWS\Inf\vsp.inf")
    std::string section; // the install section the model names
    std::string matchingId;
    int rank = 0; // 0 for a hardware ID match, 0x1000 + n for the n-th compatible ID
};

// One device node of a set.
struct DeviceElement {
    std::string instanceId; // upper case
    GUID classGuid{};
    DWORD devInst = 0;
    bool createdHere = false; // a phantom this set created: deleted with the set unless registered
    bool removed = false;     // DIF_REMOVE deleted the node
    SP_DEVINSTALL_PARAMS_A installParams{};
    std::vector<BYTE> classInstallParams;
    std::vector<DriverInfo> compatibleDrivers;
    int selectedDriver = -1;
};

struct DeviceInfoSet {
    std::recursive_mutex lock; // held by each call on the set, for its whole length
    bool hasClass = false;
    GUID classGuid{};
    HWND parent = nullptr;
    SP_DEVINSTALL_PARAMS_A installParams{};
    std::vector<std::unique_ptr<DeviceElement>> elements;
    // Co-installers that added property pages stay loaded while the set lives: the pages run
    // their code until the sheet that holds them closes.
    std::vector<HMODULE> pageModules;
};

// The set behind a handle (ERROR_INVALID_HANDLE and null for any other value).
std::shared_ptr<DeviceInfoSet> FindSet(HDEVINFO handle);
// The element `data` names in `set` (its DevInst); null with the last error set when `data`
// is malformed (ERROR_INVALID_USER_BUFFER, ERROR_INVALID_PARAMETER) or names none of the set's
// elements or a removed one (ERROR_NO_SUCH_DEVINST).
DeviceElement* FindElement(DeviceInfoSet& set, const SP_DEVINFO_DATA* data);
// Adds the node to the set (or finds it there) and fills `data`.
DeviceElement* AddElement(DeviceInfoSet& set, const std::string& instanceId, const GUID& classGuid,
                          SP_DEVINFO_DATA* data);
void FillData(const DeviceElement& element, SP_DEVINFO_DATA* data);

// "SYSTEM\CurrentControlSet\Enum\<instance ID>" below HKEY_LOCAL_MACHINE.
std::string NodeKeyPath(const std::string& instanceId);
// "SYSTEM\CurrentControlSet\Control\Class\<driver key name>".
std::string DriverKeyPath(const std::string& driverKeyName);
// The node's class GUID from its key (GUID_NULL when it has none).
GUID NodeClass(const std::string& instanceId);
// Opens (or with `create` makes) the node's driver key; null when it cannot.
HKEY OpenDriverKey(const DeviceElement& element, bool create, REGSAM access);
// Text value of the node's key, or empty.
std::string ReadNodeText(const std::string& instanceId, const char* value);
bool WriteNodeText(const std::string& instanceId, const char* value, const std::string& text);

// "{4D36E978-E325-11CE-BFC1-08002BE10318}" and back.
std::string GuidText(const GUID& guid);
bool ParseGuidText(const std::string& text, GUID* guid);

// Sets `error` as the last error and returns FALSE.
BOOL Fail(DWORD error);
// A call on a set holds the set and its lock for its whole length; a call on an element also
// its element.
struct LockedSet {
    std::shared_ptr<DeviceInfoSet> set;
    std::unique_lock<std::recursive_mutex> lock;
    DeviceElement* element = nullptr;
};
// The start of every call on a set: no set (the last error set) when an injected failure is
// due for `call` or the handle is no set.
LockedSet EnterCall(std::string_view call, HDEVINFO handle);
// The same for a call on an element: no element (the last error set) when `data` names none
// (FindElement).
LockedSet EnterElementCall(std::string_view call, HDEVINFO handle, const SP_DEVINFO_DATA* data);

} // namespace vsp::setup
