// Device information sets: listing, creating, opening, registering and destroying elements.

#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi_internal.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace vsp::setup {

namespace {

// Text values of nodes and keys read here are at most this long.
constexpr DWORD kMaximumText = 1024;

// Maps each set handle, which is the set's own address, to the set object.
std::mutex g_setsLock; // guards g_sets
// Holding sets by shared_ptr lets a call that already found a set keep it alive if
// SetupDiDestroyDeviceInfoList erases it meanwhile.
std::map<HDEVINFO, std::shared_ptr<DeviceInfoSet>> g_sets;

// Sets made on the NT kinds keep new nodes as phantoms until they are registered.
bool CreatesPhantoms() {
    // On Windows95 and Windows98Me new nodes are made live and their elements are not marked
    // createdHere, so destroying the set never deletes them.
    PlatformKind kind = Kernel::Get().Platform();
    return kind != PlatformKind::Windows95 && kind != PlatformKind::Windows98Me;
}

// The ports class takes its name from a constant; any other class reads the Class value of its key
// under Control\Class, and an unreadable key or value gives an empty name.
std::string ClassNameOf(const GUID& guid) {
    if (guid == GUID_DEVCLASS_PORTS)
        return kPortsClassName;
    HKEY key = nullptr;
    std::string path = "SYSTEM\\CurrentControlSet\\Control\\Class\\" + GuidText(guid);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char name[kMaximumText] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even if the stored value
    // lacks a terminator.
    DWORD size = sizeof name - 1;
    LONG result =
        RegQueryValueExA(key, "Class", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(name) : std::string();
}

// Makes an empty set, registers it in g_sets and returns its handle; a null class GUID gives a set
// that accepts elements of any class.
HDEVINFO NewSet(const GUID* classGuid, HWND parent) {
    auto set = std::make_shared<DeviceInfoSet>();
    if (classGuid != nullptr) {
        set->hasClass = true;
        set->classGuid = *classGuid;
    }
    set->parent = parent;
    // cbSize is set here so the stored install parameters read back as a valid structure.
    set->installParams.cbSize = sizeof(SP_DEVINSTALL_PARAMS_A);
    set->installParams.hwndParent = parent;
    HDEVINFO handle = set.get();
    // The set is fully built before the global lock is taken, so only the insertion is serialized.
    std::lock_guard guard(g_setsLock);
    g_sets[handle] = std::move(set);
    return handle;
}

} // namespace

// Braced upper-case form, 38 characters plus terminator, which fits the 40-byte buffer; Class key
// paths and ClassGUID values use this form.
std::string GuidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

bool ParseGuidText(const std::string& text, GUID* guid) {
    // Input is cut to 64 characters so the byte lengths below fit in a USHORT.
    std::u16string wide = Utf16(text.substr(0, 64));
    // UNICODE_STRING lengths are in bytes, two per UTF-16 unit, and need no terminator.
    UNICODE_STRING string{static_cast<USHORT>(wide.size() * 2),
                          static_cast<USHORT>(wide.size() * 2), wide.data()};
    return NT_SUCCESS(RtlGUIDFromString(&string, guid));
}

// Returns FALSE so a BOOL call can set its last error and return in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// An unknown or destroyed handle gives null with ERROR_INVALID_HANDLE.
std::shared_ptr<DeviceInfoSet> FindSet(HDEVINFO handle) {
    std::lock_guard guard(g_setsLock);
    auto found = g_sets.find(handle);
    if (found == g_sets.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

// On success the set is referenced and its lock held; otherwise set is empty and the last error is
// set. When CallFailureDue reports true for the call's name, it returns empty before the handle is
// looked up.
LockedSet EnterCall(std::string_view call, HDEVINFO handle) {
    LockedSet entered;
    if (CallFailureDue(call))
        return entered;
    entered.set = FindSet(handle);
    if (entered.set)
        entered.lock = std::unique_lock(entered.set->lock);
    return entered;
}

// Like EnterCall, then resolves the caller's SP_DEVINFO_DATA; element is null if either step
// fails, with the last error from the step that failed.
LockedSet EnterElementCall(std::string_view call, HDEVINFO handle, const SP_DEVINFO_DATA* data) {
    LockedSet entered = EnterCall(call, handle);
    if (entered.set)
        entered.element = FindElement(*entered.set, data);
    return entered;
}

// Matches by DevInst; a null pointer, a wrong cbSize and a missing or removed element each set a
// different last error.
DeviceElement* FindElement(DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return nullptr;
    }
    for (const auto& element : set.elements) {
        if (element->devInst == data->DevInst) {
            // A removed element ends the search, so a later element with the same DevInst is never
            // returned.
            if (element->removed)
                break;
            return element.get();
        }
    }
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return nullptr;
}

// cbSize is left as the caller set it, and a null pointer is ignored.
void FillData(const DeviceElement& element, SP_DEVINFO_DATA* data) {
    if (data == nullptr)
        return;
    data->ClassGuid = element.classGuid;
    data->DevInst = element.devInst;
    data->Reserved = 0;
}

// Returns the existing live element for an instance ID, or adds one, and fills the caller's data
// either way.
DeviceElement* AddElement(DeviceInfoSet& set, const std::string& instanceId, const GUID& classGuid,
                          SP_DEVINFO_DATA* data) {
    // IDs are upper-cased through UTF-16 so "root\ports\0000" and "ROOT\PORTS\0000" share one
    // element.
    std::string id = Utf8(ToUpper(Utf16(instanceId)));
    for (const auto& element : set.elements) {
        if (element->instanceId == id && !element->removed) {
            FillData(*element, data);
            return element.get();
        }
    }
    auto element = std::make_unique<DeviceElement>();
    element->instanceId = id;
    element->classGuid = classGuid;
    // The DevInst is the PnP manager's handle for this ID.
    element->devInst = Kernel::Get().Pnp().DevNodeHandle(id);
    element->installParams.cbSize = sizeof(SP_DEVINSTALL_PARAMS_A);
    element->installParams.hwndParent = set.parent;
    FillData(*element, data);
    // Elements are held by unique_ptr, so returned pointers stay valid as the vector grows.
    set.elements.push_back(std::move(element));
    return set.elements.back().get();
}

std::string NodeKeyPath(const std::string& instanceId) {
    return "SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}

std::string DriverKeyPath(const std::string& driverKeyName) {
    return "SYSTEM\\CurrentControlSet\\Control\\Class\\" + driverKeyName;
}

// A missing key or value, a failed read, or a type other than REG_SZ or REG_EXPAND_SZ gives an
// empty string, so callers cannot tell an empty value from a missing one.
std::string ReadNodeText(const std::string& instanceId, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKeyPath(instanceId).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return {};
    char text[kMaximumText] = {};
    // The zeroed buffer's last byte is kept for the terminator; a value too long for the rest
    // makes the query fail and reads as empty.
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? std::string(text)
                                                                                : std::string();
}

// Writes a REG_SZ value into an existing node key, counting the terminator in the size; the key is
// not created.
bool WriteNodeText(const std::string& instanceId, const char* value, const std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, NodeKeyPath(instanceId).c_str(), 0, KEY_ALL_ACCESS,
                      &key) != ERROR_SUCCESS)
        return false;
    LONG result = RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// The node's class from its ClassGUID value, or a value-initialized GUID when that is missing or
// does not parse.
GUID NodeClass(const std::string& instanceId) {
    GUID guid = {};
    if (!ParseGuidText(ReadNodeText(instanceId, "ClassGUID"), &guid))
        return GUID{};
    return guid;
}

} // namespace vsp::setup

using namespace vsp;
using namespace vsp::setup;

// Builds a set from the PnP manager's nodes, filtered by class, enumerator and presence, and
// returns its handle.
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                              DWORD Flags) {
    HDEVINFO invalid = INVALID_HANDLE_VALUE;
    if (CallFailureDue("SetupDiGetClassDevsA"))
        return invalid;
    // Device-interface lists, and any flag other than the four listed, are refused.
    if ((Flags & DIGCF_DEVICEINTERFACE) != 0 ||
        (Flags & ~(DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return invalid;
    }
    bool allClasses = (Flags & DIGCF_ALLCLASSES) != 0;
    if (!allClasses && ClassGuid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return invalid;
    }
    // With DIGCF_ALLCLASSES the set gets no class, so later calls may add elements of any class.
    HDEVINFO handle = NewSet(allClasses ? nullptr : ClassGuid, hwndParent);
    std::shared_ptr<DeviceInfoSet> set = FindSet(handle);
    PnpManager& pnp = Kernel::Get().Pnp();
    std::u16string enumerator = Enumerator != nullptr ? ToUpper(FromAnsi(Enumerator)) : u"";
    for (const DeviceNodeInfo& node : pnp.Nodes()) {
        GUID nodeClass{};
        // A node whose class text does not parse counts as class GUID{}, so it only matches a
        // caller who asks for that value or for all classes.
        if (!ParseGuidText(node.classGuid, &nodeClass))
            nodeClass = GUID{};
        if (!allClasses && !(nodeClass == *ClassGuid))
            continue;
        std::u16string id = Utf16(node.instanceId);
        // The enumerator is the ID's part before the first backslash, compared without case:
        // "ROOT\PORTS\0000" matches "root". An ID with no backslash compares whole.
        if (!enumerator.empty() && ToUpper(id.substr(0, id.find(u'\\'))) != enumerator)
            continue;
        // DIGCF_PRESENT drops phantoms, such as nodes created on the NT kinds and not yet
        // registered.
        if ((Flags & DIGCF_PRESENT) != 0 && pnp.IsPhantom(node.instanceId))
            continue;
        AddElement(*set, node.instanceId, nodeClass, nullptr);
    }
    // Success clears the last error.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// A null ClassGuid makes a set without a class.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent) {
    if (CallFailureDue("SetupDiCreateDeviceInfoList"))
        return INVALID_HANDLE_VALUE;
    return NewSet(ClassGuid, hwndParent);
}

// The handle leaves g_sets first, so new calls fail with ERROR_INVALID_HANDLE; cleanup then takes
// the set's own lock, waiting for any call still holding it.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
    std::shared_ptr<setup::DeviceInfoSet> set;
    {
        std::lock_guard guard(g_setsLock);
        auto found = g_sets.find(DeviceInfoSet);
        if (found == g_sets.end())
            return Fail(ERROR_INVALID_HANDLE);
        set = std::move(found->second);
        g_sets.erase(found);
    }
    std::vector<HMODULE> modules;
    {
        std::lock_guard guard(set->lock);
        PnpManager& pnp = Kernel::Get().Pnp();
        // Nodes this set made and nobody registered go with it.
        for (const auto& element : set->elements)
            if (element->createdHere && !element->removed && pnp.IsPhantom(element->instanceId))
                pnp.Run(PnpManager::Action::Delete, element->instanceId);
        // The page modules are taken out under the lock and freed only after it is released.
        modules.swap(set->pageModules);
    }
    for (HMODULE module : modules)
        FreeLibrary(module);
    return TRUE;
}

// Indexes the elements in the order they were added, under the set lock taken by EnterCall.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterCall("SetupDiEnumDeviceInfo", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    setup::DeviceInfoSet* set = call.set.get();
    if (DeviceInfoData == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // An index past the end gives ERROR_NO_MORE_ITEMS, the usual end of an enumeration loop.
    if (MemberIndex >= set->elements.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    FillData(*set->elements[MemberIndex], DeviceInfoData);
    return TRUE;
}

// Creates a node through the PnP manager and adds it to the set; on the NT kinds it stays a
// phantom until SetupDiRegisterDeviceInfo.
BOOL SetupDiCreateDeviceInfoA(HDEVINFO DeviceInfoSet, LPCSTR DeviceName, const GUID* ClassGuid,
                              LPCSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                              PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterCall("SetupDiCreateDeviceInfoA", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    setup::DeviceInfoSet* set = call.set.get();
    if (DeviceName == nullptr || ClassGuid == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Only DICD_GENERATE_ID and DICD_INHERIT_CLASSDRVS are accepted.
    if ((CreationFlags & ~(DICD_GENERATE_ID | DICD_INHERIT_CLASSDRVS)) != 0)
        return Fail(ERROR_INVALID_FLAGS);
    // A set with a class only accepts devices of that class.
    if (set->hasClass && !(set->classGuid == *ClassGuid))
        return Fail(ERROR_CLASS_MISMATCH);
    std::string name = DeviceName;
    bool generate = (CreationFlags & DICD_GENERATE_ID) != 0;
    // With DICD_GENERATE_ID the name may not contain a backslash, and the PnP manager makes the
    // ID; otherwise DeviceName is the full instance ID.
    if (name.empty() || (generate && name.find('\\') != std::string::npos))
        return Fail(ERROR_INVALID_DEVINST_NAME);
    RootDeviceSpec spec;
    spec.hardwareIds.clear();
    spec.className = ClassNameOf(*ClassGuid);
    spec.classGuid = GuidText(*ClassGuid);
    spec.description = DeviceDescription != nullptr ? DeviceDescription : "";
    // A generated ID gets the name as its enumeratorName, and CreateSetupNode is then passed an
    // empty name.
    spec.enumeratorName = generate ? name : std::string();
    // When the class has no name, a generated device uses its own name as the class name.
    if (generate && spec.className.empty())
        spec.className = name;
    bool phantom = CreatesPhantoms();
    std::string created;
    NTSTATUS status = Kernel::Get().Pnp().CreateSetupNode(spec, generate ? std::string() : name,
                                                          phantom, &created);
    // An existing instance ID gives ERROR_DEVINST_ALREADY_EXISTS; every other failure reads as a
    // bad name.
    if (status == STATUS_OBJECT_NAME_COLLISION)
        return Fail(ERROR_DEVINST_ALREADY_EXISTS);
    if (!NT_SUCCESS(status))
        return Fail(ERROR_INVALID_DEVINST_NAME);
    // AddElement gets the ID the PnP manager made, which differs from DeviceName when it was
    // generated.
    DeviceElement* element = AddElement(*set, created, *ClassGuid, DeviceInfoData);
    // Only phantoms made by this set are marked, and only those are deleted when the set is
    // destroyed unregistered.
    element->createdHere = phantom;
    if (hwndParent != nullptr)
        element->installParams.hwndParent = hwndParent;
    return TRUE;
}

BOOL SetupDiOpenDeviceInfoA(HDEVINFO DeviceInfoSet, LPCSTR DeviceInstanceId, HWND, DWORD OpenFlags,
                            PSP_DEVINFO_DATA DeviceInfoData) {
    LockedSet call = EnterCall("SetupDiOpenDeviceInfoA", DeviceInfoSet);
    if (!call.set)
        return FALSE;
    setup::DeviceInfoSet* set = call.set.get();
    if (DeviceInstanceId == nullptr || *DeviceInstanceId == '\0')
        return Fail(ERROR_INVALID_DEVINST_NAME);
    if (DeviceInfoData != nullptr && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    std::string id = DeviceInstanceId;
    // IDs of 200 characters or more, and IDs for which the PnP manager returns handle 0, are
    // refused.
    if (id.size() >= 200 || Kernel::Get().Pnp().DevNodeHandle(id) == 0)
        return Fail(ERROR_NO_SUCH_DEVINST);
    // The class comes from the node's ClassGUID value.
    GUID nodeClass = NodeClass(id);
    if (set->hasClass && !(set->classGuid == nodeClass))
        return Fail(ERROR_CLASS_MISMATCH);
    AddElement(*set, id, nodeClass, DeviceInfoData);
    return TRUE;
}

// Makes the node live and clears createdHere, so destroying the set no longer deletes it.
BOOL SetupDiRegisterDeviceInfo(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD,
                               PVOID, PVOID, PSP_DEVINFO_DATA) {
    LockedSet call = EnterElementCall("SetupDiRegisterDeviceInfo", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    Kernel::Get().Pnp().SetPhantom(element->instanceId, false);
    element->createdHere = false;
    return TRUE;
}

// Copies out the element's ID in the upper-cased form AddElement stored.
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 LPSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 LPDWORD RequiredSize) {
    LockedSet call = EnterElementCall("SetupDiGetDeviceInstanceIdA", DeviceInfoSet, DeviceInfoData);
    if (call.element == nullptr)
        return FALSE;
    DeviceElement* element = call.element;
    // The size counts the terminator: a 15-character ID needs 16.
    auto needed = static_cast<DWORD>(element->instanceId.size() + 1);
    if (RequiredSize != nullptr)
        *RequiredSize = needed;
    // The required size is reported even when the copy fails.
    if (DeviceInstanceId == nullptr || DeviceInstanceIdSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(DeviceInstanceId, element->instanceId.c_str(), needed);
    return TRUE;
}
