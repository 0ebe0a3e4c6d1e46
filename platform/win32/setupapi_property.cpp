// Device registry properties and the device's registry keys.

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi_internal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vsp::setup {

namespace {

// Property data are at most this large.
constexpr DWORD kMaximumProperty = 64 * 1024;
// Upper bound on the four-digit driver key numbers tried under a class key, so the search covers
// 0000 through 9999.
constexpr ULONG kMaximumDriverKeys = 10000;

// One row of the property table: the node-key value behind a SPDRP code, the registry type that
// writes must have, and whether SetupDiSetDeviceRegistryPropertyA accepts it.
struct PropertyValue {
    DWORD property;
    const char* valueName; // in the node's key
    DWORD type;
    bool settable;
};

// Properties served from the node's Enum key; any other code, apart from the physical device
// object name that the getter handles first, fails with ERROR_INVALID_REG_PROPERTY.
constexpr PropertyValue kProperties[] = {
    {SPDRP_DEVICEDESC, "DeviceDesc", REG_SZ, true},
    {SPDRP_HARDWAREID, "HardwareID", REG_MULTI_SZ, true},
    {SPDRP_COMPATIBLEIDS, "CompatibleIDs", REG_MULTI_SZ, true},
    {SPDRP_SERVICE, "Service", REG_SZ, false},
    {SPDRP_CLASS, "Class", REG_SZ, false},
    {SPDRP_CLASSGUID, "ClassGUID", REG_SZ, false},
    {SPDRP_DRIVER, "Driver", REG_SZ, false},
    {SPDRP_CONFIGFLAGS, "ConfigFlags", REG_DWORD, true},
    {SPDRP_MFG, "Mfg", REG_SZ, false},
    {SPDRP_FRIENDLYNAME, "FriendlyName", REG_SZ, true},
    {SPDRP_LOCATION_INFORMATION, "LocationInformation", REG_SZ, true},
};

// Linear search of the table; an unknown code gives null.
const PropertyValue* FindProperty(DWORD property) {
    for (const PropertyValue& entry : kProperties)
        if (entry.property == property)
            return &entry;
    return nullptr;
}

// The data a caller may store as a property of `type`.
bool WellFormed(DWORD type, const BYTE* data, DWORD size) {
    // Oversized or null data is rejected before the type is checked, so a property is never
    // written larger than the getter will read back.
    if (size > kMaximumProperty || data == nullptr)
        return false;
    switch (type) {
    case REG_SZ:
        // A string must end in its terminator; "COM1" must be passed as five bytes.
        return size >= 1 && data[size - 1] == 0;
    case REG_MULTI_SZ:
        // A multi-string ends in two zeros, the last string's terminator and the list's: "A\0\0"
        // (3 bytes) passes, "A\0" does not.
        return size >= 2 && data[size - 1] == 0 && data[size - 2] == 0;
    case REG_DWORD:
        return size == sizeof(DWORD);
    default:
        // Types other than the three the table uses are refused.
        return false;
    }
}

// Copies property bytes out by the two-call size protocol: the required size and the type are
// reported even when the copy fails, so a caller may pass a null buffer first to learn the size.
BOOL CopyProperty(const std::vector<BYTE>& data, DWORD type, LPDWORD typeOut, LPBYTE buffer,
                  DWORD size, LPDWORD required) {
    auto needed = static_cast<DWORD>(data.size());
    if (required != nullptr)
        *required = needed;
    if (typeOut != nullptr)
        *typeOut = type;
    // A null buffer fails even for empty data, since it is taken as a size query.
    if (buffer == nullptr || size < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // memcpy is skipped for empty data, whose data() may be null.
    if (needed != 0)
        std::memcpy(buffer, data.data(), needed);
    return TRUE;
}

// A device key's handle, or INVALID_HANDLE_VALUE with the last error.
HKEY OpenOrCreateDeviceKey(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD scope, DWORD keyType,
                           REGSAM access, bool create, const char* call) {
    // Failure value of the HKEY-returning SetupDi calls, which return INVALID_HANDLE_VALUE rather
    // than null.
    HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    // The returned LockedSet holds the set's lock until this function returns, so the element
    // cannot change while its key is opened.
    LockedSet entered = EnterElementCall(call, handle, data);
    if (entered.element == nullptr)
        return invalid;
    DeviceElement* element = entered.element;
    // Only the global scope is supported; any other scope fails with ERROR_INVALID_FLAGS.
    if (scope != DICS_FLAG_GLOBAL) {
        SetLastError(ERROR_INVALID_FLAGS);
        return invalid;
    }
    HKEY key = nullptr;
    if (keyType == DIREG_DEV) {
        // The device key is the Device Parameters subkey of the node's Enum key.
        std::string path = NodeKeyPath(element->instanceId) + "\\Device Parameters";
        // Creation always asks for full access and ignores the requested rights; opening uses
        // them.
        LONG result = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr)
                             : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key);
        if (result != ERROR_SUCCESS) {
            // A missing key is reported with the setup error code rather than the registry's.
            SetLastError(result == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DOES_NOT_EXIST : result);
            return invalid;
        }
        return key;
    }
    if (keyType == DIREG_DRV) {
        // The driver key is reached through the node's Driver value; with create set it may be
        // allocated first.
        key = OpenDriverKey(*element, create, create ? KEY_ALL_ACCESS : access);
        if (key == nullptr) {
            SetLastError(ERROR_KEY_DOES_NOT_EXIST);
            return invalid;
        }
        return key;
    }
    SetLastError(ERROR_INVALID_FLAGS);
    return invalid;
}

} // namespace

// Resolves the node's driver key from its Driver value, a path below Control\Class; with create
// set and no Driver value yet, it first claims a new numbered key and records it in the node. Any
// failure gives null.
HKEY OpenDriverKey(const DeviceElement& element, bool create, REGSAM access) {
    std::string driver = ReadNodeText(element.instanceId, "Driver");
    if (driver.empty()) {
        if (!create)
            return nullptr;
        // Control\Class\{class}\nnnn, the first free number, named by the node's Driver value.
        std::string classGuid = GuidText(element.classGuid);
        // The loop ends once a candidate is claimed. If 0000 and 0001 already exist under the
        // class key, RegCreateKeyExA just opens them with REG_OPENED_EXISTING_KEY and the loop
        // claims 0002.
        for (ULONG number = 0; number < kMaximumDriverKeys && driver.empty(); ++number) {
            char candidate[64];
            std::snprintf(candidate, sizeof candidate, "%s\\%04u", classGuid.c_str(),
                          static_cast<unsigned>(number));
            HKEY key = nullptr;
            DWORD disposition = 0;
            // RegCreateKeyExA both tests and claims a number: the disposition tells a new key from
            // one that already existed.
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, DriverKeyPath(candidate).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
                return nullptr;
            // Only the disposition is needed here; the key is reopened below with the caller's
            // rights.
            RegCloseKey(key);
            if (disposition == REG_CREATED_NEW_KEY)
                driver = candidate;
        }
        // Fails when every number up to the limit is taken or the Driver value cannot be written.
        if (driver.empty() || !WriteNodeText(element.instanceId, "Driver", driver))
            return nullptr;
    }
    HKEY key = nullptr;
    // Opens with the caller's rights whether the key was just made or already recorded.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverKeyPath(driver).c_str(), 0, access, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace vsp::setup

using namespace vsp;
using namespace vsp::setup;

// Reads one property of an element through CopyProperty's size protocol; registry-backed
// properties are returned with the stored type, which can differ from the table's type.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, LPDWORD PropertyRegDataType,
                                       LPBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       LPDWORD RequiredSize) {
    LockedSet call =
        EnterElementCall("SetupDiGetDeviceRegistryPropertyA", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    // The physical device object name comes from the PnP manager, not the registry, and is
    // returned as a terminated REG_SZ.
    if (Property == SPDRP_PHYSICAL_DEVICE_OBJECT_NAME) {
        std::optional<DeviceNodeInfo> node = Kernel::Get().Pnp().Node(element->instanceId);
        // No live node, or a node without that name, reports ERROR_INVALID_DATA.
        if (!node || node->physicalDeviceName.empty())
            return Fail(ERROR_INVALID_DATA);
        std::vector<BYTE> text(node->physicalDeviceName.begin(), node->physicalDeviceName.end());
        text.push_back(0);
        return CopyProperty(text, REG_SZ, PropertyRegDataType, PropertyBuffer, PropertyBufferSize,
                            RequiredSize);
    }
    const PropertyValue* property = FindProperty(Property);
    if (property == nullptr)
        return Fail(ERROR_INVALID_REG_PROPERTY);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKeyPath(element->instanceId).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return Fail(ERROR_NO_SUCH_DEVINST);
    DWORD type = 0;
    DWORD size = 0;
    // This first query has no buffer and only learns the value's size and type.
    LONG result = RegQueryValueExA(key, property->valueName, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data;
    // Values over the limit are not read at all and fail below.
    if (result == ERROR_SUCCESS && size <= kMaximumProperty) {
        data.resize(size);
        result = RegQueryValueExA(key, property->valueName, nullptr, &type, data.data(), &size);
        // Shrinks to the size actually read by the second query.
        data.resize(size);
    }
    RegCloseKey(key);
    // A missing value also fails as ERROR_INVALID_DATA, so an unset property and an unreadable one
    // look the same to callers.
    if (result != ERROR_SUCCESS || size > kMaximumProperty)
        return Fail(ERROR_INVALID_DATA);
    return CopyProperty(data, type, PropertyRegDataType, PropertyBuffer, PropertyBufferSize,
                        RequiredSize);
}

// Writes or clears a settable property in the node's Enum key, then reports the node as changed to
// the PnP manager.
BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, const BYTE* PropertyBuffer,
                                       DWORD PropertyBufferSize) {
    LockedSet call =
        EnterElementCall("SetupDiSetDeviceRegistryPropertyA", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    const PropertyValue* property = FindProperty(Property);
    if (property == nullptr || !property->settable)
        return Fail(ERROR_INVALID_REG_PROPERTY);
    // A null buffer with zero size means delete the value; a null buffer with a nonzero size fails
    // WellFormed instead.
    bool clear = PropertyBuffer == nullptr && PropertyBufferSize == 0;
    // The data must match the table's type; the caller cannot choose another.
    if (!clear && !WellFormed(property->type, PropertyBuffer, PropertyBufferSize))
        return Fail(ERROR_INVALID_DATA);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKeyPath(element->instanceId).c_str(), 0,
                      KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return Fail(ERROR_NO_SUCH_DEVINST);
    LONG result = clear ? RegDeleteValueA(key, property->valueName)
                        : RegSetValueExA(key, property->valueName, 0, property->type,
                                         PropertyBuffer, PropertyBufferSize);
    RegCloseKey(key);
    // Clearing a value that was never set counts as success.
    if (clear && result == ERROR_FILE_NOT_FOUND)
        result = ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return Fail(result);
    // Only a successful write or delete is reported.
    Kernel::Get().Pnp().ReportNodeChanged(element->instanceId);
    return TRUE;
}

// The unnamed hardware-profile argument is ignored; all errors come from OpenOrCreateDeviceKey.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD, DWORD KeyType, REGSAM samDesired) {
    return OpenOrCreateDeviceKey(DeviceInfoSet, DeviceInfoData, Scope, KeyType, samDesired, false,
                                 "SetupDiOpenDevRegKey");
}

// Always requests full access; the unnamed arguments and the trailing pointers are ignored.
HKEY SetupDiCreateDevRegKeyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                             DWORD, DWORD KeyType, PVOID, LPCSTR) {
    return OpenOrCreateDeviceKey(DeviceInfoSet, DeviceInfoData, Scope, KeyType, KEY_ALL_ACCESS,
                                 true, "SetupDiCreateDevRegKeyA");
}
