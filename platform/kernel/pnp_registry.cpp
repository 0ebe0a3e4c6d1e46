// The registry side of Plug and Play: key paths, services and root nodes as the tools create
// them, and the device keys and properties drivers ask for.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_internal.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/zw_registry.h"

#include <cstdio>

namespace vsp::pnp {

namespace {
// Instance IDs say "ROOT\..."; the registry key keeps the platform's spelling "Root".
constexpr std::u16string_view kRootPrefix = u"ROOT\\";
constexpr ULONG kMaximumInstances = 10000;
} // namespace

Registry& TheRegistry() {
    return Kernel::Get().GetRegistry();
}

// Builds the node's key path under Enum. A "ROOT\" prefix in any case is swapped for the key's own
// spelling "Root", so "ROOT\PORTS\0000" becomes "<control set>\Enum\Root\PORTS\0000". Any other ID
// is appended unchanged.
std::u16string NodeKeyPath(std::u16string_view instanceId) {
    std::u16string path = std::u16string(kControlSet) + u"\\Enum\\";
    if (instanceId.size() >= kRootPrefix.size() &&
        EqualsIgnoringCase(instanceId.substr(0, kRootPrefix.size()), kRootPrefix))
        return path + u"Root\\" + std::u16string(instanceId.substr(kRootPrefix.size()));
    return path + std::u16string(instanceId);
}

std::u16string ServiceKeyPath(std::u16string_view service) {
    return std::u16string(kControlSet) + u"\\Services\\" + std::u16string(service);
}

// Interface classes are keyed by the GUID in braces and lower case, the form GuidText gives with
// lowerCase true.
std::u16string DeviceClassesKeyPath(const GUID& interfaceClass) {
    return std::u16string(kControlSet) + u"\\Control\\DeviceClasses\\" +
           GuidText(interfaceClass, true);
}

// Writes the 38-character braced form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in the case asked
// for; the 40-byte buffer holds it and its terminator.
std::u16string GuidText(const GUID& guid, bool lowerCase) {
    char text[40];
    std::snprintf(text, sizeof text,
                  lowerCase ? "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}"
                            : "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return Utf16(text);
}

// Accepts only the exact braced 38-character form. The length test and the %n count together
// reject shorter, longer or trailing text, and %n is not counted in sscanf's result of 11.
bool ParseGuid(std::u16string_view text, GUID* guid) {
    std::string narrow = Utf8(text);
    unsigned parts[11];
    int consumed = 0;
    if (narrow.size() != 38 ||
        std::sscanf(narrow.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%n", &parts[0],
                    &parts[1], &parts[2], &parts[3], &parts[4], &parts[5], &parts[6], &parts[7],
                    &parts[8], &parts[9], &parts[10], &consumed) != 11 ||
        consumed != 38)
        return false;
    guid->Data1 = parts[0];
    guid->Data2 = static_cast<USHORT>(parts[1]);
    guid->Data3 = static_cast<USHORT>(parts[2]);
    // The last 8 parsed parts are the eight bytes of Data4, in the order they appear in the text.
    for (int i = 0; i < 8; ++i)
        guid->Data4[i] = static_cast<UCHAR>(parts[3 + i]);
    return true;
}

// Fills a fresh node key from the spec. HardwareID and Service are written only when present, so a
// node without a service is never started by boot. The empty "Device Parameters" subkey is made
// here so the device's hardware key exists before any driver asks for it.
void WriteNodeValues(const Registry::KeyPtr& key, const RootDeviceSpec& spec) {
    Registry& registry = TheRegistry();
    std::vector<std::u16string> hardwareIds;
    for (const std::string& hardwareId : spec.hardwareIds)
        hardwareIds.push_back(Utf16(hardwareId));
    if (!hardwareIds.empty())
        registry.SetValue(key, u"HardwareID", RegistryValue::MultiString(hardwareIds));
    if (!spec.service.empty())
        registry.SetValue(key, u"Service", RegistryValue::String(Utf16(spec.service)));
    registry.SetValue(key, u"Class", RegistryValue::String(Utf16(spec.className)));
    registry.SetValue(key, u"ClassGUID", RegistryValue::String(Utf16(spec.classGuid)));
    if (!spec.description.empty())
        registry.SetValue(key, u"DeviceDesc", RegistryValue::String(Utf16(spec.description)));
    registry.SetValue(key, u"ConfigFlags", RegistryValue::Dword(0));
    Registry::KeyPtr parameters;
    registry.CreateKey(key, u"Device Parameters", parameters);
}

// Returns an empty string both when the value is missing and when it is not a string type, so
// callers cannot tell those cases from an empty value.
std::u16string ReadString(const Registry::KeyPtr& key, std::u16string_view name) {
    RegistryValue value;
    if (TheRegistry().GetValue(key, name, value) != RegistryStatus::Success)
        return {};
    return value.AsString().value_or(std::u16string());
}

// Picks the lowest free four-digit name from 0000 to 9999 under `parent`, creates it and returns
// it in `name` and `key`. It returns false when every number is taken or no creation succeeds.
bool CreateNumberedSubkey(const Registry::KeyPtr& parent, std::u16string& name,
                          Registry::KeyPtr& key) {
    Registry& registry = TheRegistry();
    // The numbers taken are read once: trying each name in turn made adding the Nth key cost
    // N creations.
    std::vector<bool> taken(kMaximumInstances);
    // Only names of exactly four decimal digits mark a number as taken. For "0012" the loop yields
    // 12, while "12" or "00A1" are ignored; the value of number is used only when digits holds.
    for (const std::u16string& subkey : registry.SubkeyNames(parent)) {
        ULONG number = 0;
        bool digits = subkey.size() == 4;
        for (char16_t c : subkey) {
            digits = digits && c >= u'0' && c <= u'9';
            number = number * 10 + (c - u'0');
        }
        if (digits)
            taken[number] = true;
    }
    for (ULONG number = 0; number < kMaximumInstances; ++number) {
        if (taken[number])
            continue;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
        std::u16string candidate = Utf16(digits);
        // A key made since the names were read is passed over like the others.
        bool made = false;
        // Success alone is not enough. `made` must be true, so an existing key is never handed
        // back as a new one.
        if (registry.CreateKey(parent, candidate, key, &made) == RegistryStatus::Success && made) {
            name = std::move(candidate);
            return true;
        }
    }
    return false;
}

} // namespace vsp::pnp

namespace vsp {

using namespace pnp;

namespace {

// A plain name is non-empty, has no backslash and is shorter than 200 characters. The backslash
// rule keeps a name to one key path component.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('\\') == std::string::npos && name.size() < 200;
}

std::vector<std::string> Narrow(const std::vector<std::u16string>& items) {
    std::vector<std::string> narrow;
    for (const std::u16string& item : items)
        narrow.push_back(Utf8(item));
    return narrow;
}

} // namespace

// Creates the service key, or opens an existing one, and overwrites its four values. ImagePath is
// stored as REG_EXPAND_SZ so a "\SystemRoot\..." form stays as written. No driver is loaded here.
NTSTATUS PnpManager::InstallService(const std::string& name, const std::string& imagePath,
                                    ULONG start) {
    if (!IsPlainName(name) || imagePath.empty())
        return STATUS_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    Registry::KeyPtr key;
    if (registry.CreatePath(ServiceKeyPath(Utf16(name)), key) != RegistryStatus::Success)
        return STATUS_OBJECT_NAME_INVALID;
    registry.SetValue(key, u"ImagePath", RegistryValue::String(Utf16(imagePath), REG_EXPAND_SZ));
    registry.SetValue(key, u"Type", RegistryValue::Dword(SERVICE_KERNEL_DRIVER));
    registry.SetValue(key, u"Start", RegistryValue::Dword(start));
    registry.SetValue(key, u"ErrorControl", RegistryValue::Dword(SERVICE_ERROR_NORMAL));
    return STATUS_SUCCESS;
}

// Unlike setup nodes, a root device must have at least one hardware ID. It is always created
// present (not phantom) and numbered automatically.
NTSTATUS PnpManager::CreateRootDevice(const RootDeviceSpec& spec, std::string* instanceId) {
    if (spec.hardwareIds.empty())
        return STATUS_INVALID_PARAMETER;
    return CreateSetupNode(spec, {}, false, instanceId);
}

NTSTATUS PnpManager::CreateSetupNode(const RootDeviceSpec& spec, const std::string& instanceId,
                                     bool phantom, std::string* created) {
    // MakeSetupNode takes and releases m_lock itself, so the change hook below runs without the
    // manager's lock, as SetChangeHook requires.
    NTSTATUS status = MakeSetupNode(spec, instanceId, phantom, created);
    // A node present at once has changed the device tree.
    if (NT_SUCCESS(status) && !phantom)
        CallChangeHook();
    return status;
}

// Validates the ID or enumerator, then creates the key and writes its values under m_lock. On
// success `created` receives the upper-case instance ID; on failure it is left untouched.
NTSTATUS PnpManager::MakeSetupNode(const RootDeviceSpec& spec, const std::string& instanceId,
                                   bool phantom, std::string* created) {
    if (!spec.service.empty() && !IsPlainName(spec.service))
        return STATUS_INVALID_PARAMETER;
    std::u16string id;
    std::u16string enumeratorId;
    if (!instanceId.empty()) {
        // "ROOT\<enumerator>\<instance>": the machine has no bus but the root one.
        id = ToUpper(Utf16(instanceId));
        size_t second = id.find(u'\\', kRootPrefix.size());
        if (!id.starts_with(kRootPrefix) || second == std::u16string::npos ||
            !IsPlainName(Utf8(id.substr(kRootPrefix.size(), second - kRootPrefix.size()))) ||
            !IsPlainName(Utf8(id.substr(second + 1))))
            return STATUS_OBJECT_NAME_INVALID;
    } else {
        // With no enumerator name the class name is used. "Ports" gives "ROOT\PORTS", whose key is
        // Enum\Root\PORTS.
        std::string enumerator = spec.enumeratorName.empty() ? spec.className : spec.enumeratorName;
        if (!IsPlainName(enumerator))
            return STATUS_INVALID_PARAMETER;
        enumeratorId = std::u16string(kRootPrefix) + ToUpper(Utf16(enumerator));
    }
    Registry& registry = TheRegistry();
    // Numbering and creation happen under the manager's lock so that two creators never pick
    // the same number.
    std::lock_guard guard(m_lock);
    Registry::KeyPtr key;
    if (!instanceId.empty()) {
        bool made = false;
        if (registry.CreatePath(NodeKeyPath(id), key, &made) != RegistryStatus::Success)
            return STATUS_OBJECT_NAME_INVALID;
        // CreatePath succeeds for an existing key too; only `made` tells a new node from a
        // collision.
        if (!made)
            return STATUS_OBJECT_NAME_COLLISION;
    } else {
        Registry::KeyPtr enumeratorKey;
        std::u16string number;
        if (registry.CreatePath(NodeKeyPath(enumeratorId), enumeratorKey) !=
            RegistryStatus::Success)
            return STATUS_OBJECT_NAME_INVALID;
        if (!CreateNumberedSubkey(enumeratorKey, number, key))
            return STATUS_NO_MORE_ENTRIES;
        // For example, with 0000 and 0001 already present under ROOT\PORTS, the new ID is
        // "ROOT\PORTS\0002".
        id = enumeratorId + u"\\" + number;
    }
    WriteNodeValues(key, spec);
    if (phantom)
        m_phantoms.insert(id);
    *created = Utf8(id);
    return STATUS_SUCCESS;
}

// Marking a node phantom reports nothing. Clearing the mark calls the hook only when the node
// really was a phantom, and only after the lock is released.
void PnpManager::SetPhantom(const std::string& instanceId, bool phantom) {
    bool appeared = false;
    {
        std::lock_guard guard(m_lock);
        if (phantom)
            m_phantoms.insert(ToUpper(Utf16(instanceId)));
        else
            appeared = m_phantoms.erase(ToUpper(Utf16(instanceId))) != 0;
    }
    if (appeared)
        CallChangeHook();
}

// A phantom is not yet listed as present by setup, so changes to its description are not reported.
void PnpManager::ReportNodeChanged(const std::string& instanceId) {
    if (!IsPhantom(instanceId))
        CallChangeHook();
}

bool PnpManager::IsPhantom(const std::string& instanceId) const {
    std::lock_guard guard(m_lock);
    return m_phantoms.count(ToUpper(Utf16(instanceId))) != 0;
}

// The registry check runs before the lock is taken. Handles are 1-based indexes into
// m_devNodeInstances, which only grows, so 0 never names a node and a handle is never reused.
ULONG PnpManager::DevNodeHandle(const std::string& instanceId) {
    std::u16string id = ToUpper(Utf16(instanceId));
    Registry::KeyPtr key;
    if (TheRegistry().OpenPath(NodeKeyPath(id), key) != RegistryStatus::Success)
        return 0;
    std::lock_guard guard(m_lock);
    // emplace leaves an existing entry alone, so a second call for the same ID, in any case,
    // returns the same handle. The first new ID gets 1, the next new one 2.
    auto [slot, added] = m_devNodeHandles.emplace(id, 0);
    if (added) {
        m_devNodeInstances.push_back(id);
        slot->second = static_cast<ULONG>(m_devNodeInstances.size());
    }
    return slot->second;
}

std::string PnpManager::DevNodeInstance(ULONG handle) const {
    std::lock_guard guard(m_lock);
    // Handle 0 and numbers past the last one issued give an empty string; otherwise the slot at
    // handle - 1 is read.
    if (handle == 0 || handle > m_devNodeInstances.size())
        return {};
    return Utf8(m_devNodeInstances[handle - 1]);
}

// Static fields come from the registry without the lock. The state, problem and PDO name come from
// m_nodes under m_lock. A node the PnP thread has never loaded keeps the defaults: NotStarted, no
// problem.
std::optional<DeviceNodeInfo> PnpManager::Node(const std::string& instanceId) const {
    std::u16string id = ToUpper(Utf16(instanceId));
    Registry& registry = TheRegistry();
    Registry::KeyPtr key;
    if (registry.OpenPath(NodeKeyPath(id), key) != RegistryStatus::Success)
        return std::nullopt;
    DeviceNodeInfo info;
    info.instanceId = Utf8(id);
    info.service = Utf8(ReadString(key, u"Service"));
    info.className = Utf8(ReadString(key, u"Class"));
    info.classGuid = Utf8(ReadString(key, u"ClassGUID"));
    RegistryValue value;
    if (registry.GetValue(key, u"HardwareID", value) == RegistryStatus::Success)
        info.hardwareIds = Narrow(value.AsMultiString().value_or(std::vector<std::u16string>()));
    std::lock_guard guard(m_lock);
    auto found = m_nodes.find(id);
    if (found != m_nodes.end()) {
        const DeviceNode& node = *found->second;
        info.state = node.state;
        info.problem = node.problem;
        info.problemText = node.problemText;
        if (node.pdo != nullptr)
            info.physicalDeviceName = Utf8(io::ExtensionOf(node.pdo)->name);
    }
    return info;
}

// Walks Enum\Root\<enumerator>\<instance> and rebuilds each "ROOT\..." ID for Node. Node reopens
// the key, so an entry removed in between is skipped.
std::vector<DeviceNodeInfo> PnpManager::Nodes() const {
    std::vector<DeviceNodeInfo> nodes;
    Registry& registry = TheRegistry();
    Registry::KeyPtr root;
    if (registry.OpenPath(std::u16string(kControlSet) + u"\\Enum\\Root", root) !=
        RegistryStatus::Success)
        return nodes;
    for (const std::u16string& enumerator : registry.SubkeyNames(root)) {
        Registry::KeyPtr enumeratorKey;
        if (registry.OpenKey(root, enumerator, enumeratorKey) != RegistryStatus::Success)
            continue;
        for (const std::u16string& instance : registry.SubkeyNames(enumeratorKey))
            if (auto info = Node(Utf8(u"ROOT\\" + enumerator + u"\\" + instance)))
                nodes.push_back(std::move(*info));
    }
    return nodes;
}

// The reference is taken while m_lock is held, so pdo cannot change between the null check and
// ObReferenceObject. The caller must drop that reference.
DEVICE_OBJECT* PnpManager::ReferencePhysicalDevice(const std::string& instanceId) const {
    std::lock_guard guard(m_lock);
    auto found = m_nodes.find(ToUpper(Utf16(instanceId)));
    if (found == m_nodes.end() || found->second->pdo == nullptr)
        return nullptr;
    ObReferenceObject(found->second->pdo);
    return found->second->pdo;
}

} // namespace vsp

using namespace vsp;
using namespace vsp::pnp;

namespace {

// The instance ID of a physical device object, or empty for any other device.
std::u16string InstanceIdOf(DEVICE_OBJECT* device) {
    // Only objects of the device-object type are looked at. A device whose extension has no
    // instance ID also gives an empty string, which the callers turn into
    // STATUS_INVALID_DEVICE_REQUEST.
    if (device == nullptr || Kernel::Get().Objects().TypeOf(device) != &io::g_deviceObjectType)
        return {};
    return io::ExtensionOf(device)->instanceId;
}

} // namespace

// Opens a handle to the device's hardware key or its driver key. Either key is created when
// missing. Any other key type gives STATUS_INVALID_PARAMETER.
NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* physicalDevice, ULONG keyType, ACCESS_MASK access,
                                 HANDLE* key) {
    std::u16string instanceId = InstanceIdOf(physicalDevice);
    if (instanceId.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    if (key == nullptr)
        return STATUS_INVALID_PARAMETER;
    Registry& registry = TheRegistry();
    Registry::KeyPtr nodeKey;
    if (registry.OpenPath(NodeKeyPath(instanceId), nodeKey) != RegistryStatus::Success)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    Registry::KeyPtr opened;
    if (keyType == PLUGPLAY_REGKEY_DEVICE) {
        if (registry.CreateKey(nodeKey, u"Device Parameters", opened) != RegistryStatus::Success)
            return STATUS_OBJECT_NAME_NOT_FOUND;
    } else if (keyType == PLUGPLAY_REGKEY_DRIVER) {
        // The driver (software) key: Control\Class\{class}\nnnn, named by the node's Driver
        // value, which is made on first use.
        std::u16string driverKey = ReadString(nodeKey, u"Driver");
        // First use: takes the next free number under Control\Class\{class}, for example
        // "{4D36E978-...}\0000", and records it in the node's Driver value so later calls reuse
        // the same key.
        if (driverKey.empty()) {
            std::u16string classGuid = ReadString(nodeKey, u"ClassGUID");
            if (classGuid.empty())
                return STATUS_OBJECT_NAME_NOT_FOUND;
            Registry::KeyPtr classKey;
            Registry::KeyPtr created;
            std::u16string number;
            if (registry.CreatePath(std::u16string(kControlSet) + u"\\Control\\Class\\" + classGuid,
                                    classKey) != RegistryStatus::Success ||
                !CreateNumberedSubkey(classKey, number, created))
                return STATUS_INSUFFICIENT_RESOURCES;
            driverKey = classGuid + u"\\" + number;
            registry.SetValue(nodeKey, u"Driver", RegistryValue::String(driverKey));
        }
        if (registry.CreatePath(std::u16string(kControlSet) + u"\\Control\\Class\\" + driverKey,
                                opened) != RegistryStatus::Success)
            return STATUS_OBJECT_NAME_NOT_FOUND;
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    // The requested access is mapped to the registry's own access form before the handle is made.
    return OpenKeyHandle(opened, MapKeyAccess(access), key);
}

// Returns the bytes of the named registry value as stored. The PDO name and the enumerator are
// computed and encoded as a string value. A missing value gives STATUS_OBJECT_NAME_NOT_FOUND, and
// an unlisted property gives STATUS_INVALID_PARAMETER_2.
NTSTATUS IoGetDeviceProperty(DEVICE_OBJECT* physicalDevice, DEVICE_REGISTRY_PROPERTY property,
                             ULONG bufferLength, PVOID buffer, ULONG* resultLength) {
    std::u16string instanceId = InstanceIdOf(physicalDevice);
    if (instanceId.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    if (resultLength == nullptr)
        return STATUS_INVALID_PARAMETER;
    Registry::KeyPtr nodeKey;
    if (TheRegistry().OpenPath(NodeKeyPath(instanceId), nodeKey) != RegistryStatus::Success)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const char16_t* valueName = nullptr;
    std::u16string text;
    switch (property) {
    case DevicePropertyDeviceDescription:
        valueName = u"DeviceDesc";
        break;
    case DevicePropertyHardwareID:
        valueName = u"HardwareID";
        break;
    case DevicePropertyCompatibleIDs:
        valueName = u"CompatibleIDs";
        break;
    case DevicePropertyClassName:
        valueName = u"Class";
        break;
    case DevicePropertyClassGuid:
        valueName = u"ClassGUID";
        break;
    case DevicePropertyDriverKeyName:
        valueName = u"Driver";
        break;
    case DevicePropertyFriendlyName:
        valueName = u"FriendlyName";
        break;
    case DevicePropertyPhysicalDeviceObjectName:
        text = io::ExtensionOf(physicalDevice)->name;
        break;
    case DevicePropertyEnumeratorName:
        // The enumerator is the text before the first backslash: "ROOT\PORTS\0000" gives "ROOT".
        text = instanceId.substr(0, instanceId.find(u'\\'));
        break;
    default:
        return STATUS_INVALID_PARAMETER_2;
    }
    std::vector<UCHAR> data;
    if (valueName != nullptr) {
        RegistryValue value;
        if (TheRegistry().GetValue(nodeKey, valueName, value) != RegistryStatus::Success)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        data = value.data;
    } else {
        RegistryValue value = RegistryValue::String(text);
        data = value.data;
    }
    *resultLength = static_cast<ULONG>(data.size());
    if (bufferLength < data.size())
        return STATUS_BUFFER_TOO_SMALL;
    if (!data.empty())
        RtlCopyMemory(buffer, data.data(), data.size());
    return STATUS_SUCCESS;
}

// Both arguments are ignored and the call returns at once.
void IoInvalidateDeviceRelations(DEVICE_OBJECT* device, DEVICE_RELATION_TYPE type) {
    // Root-enumerated nodes are listed by the registry, not by a bus driver's answer; no bus
    // of the machine enumerates children, so there is nothing to enumerate again.
}
