// Device interfaces: registration (a link name derived from the node's instance ID and the
// interface class, recorded under Control\DeviceClasses), enabling (the link to the PDO's
// name exists) and the listing user-mode code reads.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/pnp_internal.h"
#include "platform/kernel/rtl.h"

namespace vsp {

using namespace pnp;

namespace {

// Replaces each backslash with '#'. For example, `ROOT\PORTS\0000` becomes `ROOT#PORTS#0000`.
std::u16string Mangled(std::u16string instanceId) {
    for (char16_t& c : instanceId)
        if (c == u'\\')
            c = u'#';
    return instanceId;
}

// Records Linked under the interface's volatile Control key.
void RecordLinked(const GUID& interfaceClass, const std::u16string& kernelLink, bool linked);

} // namespace

NTSTATUS PnpManager::RegisterInterface(DEVICE_OBJECT* physicalDevice, const GUID& interfaceClass,
                                       const std::u16string& referenceString,
                                       std::u16string* kernelLink) {
    if (physicalDevice == nullptr ||
        Kernel::Get().Objects().TypeOf(physicalDevice) != &io::g_deviceObjectType)
        return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string instanceId = io::ExtensionOf(physicalDevice)->instanceId;
    if (instanceId.empty())
        return STATUS_INVALID_DEVICE_REQUEST;
    if (referenceString.find(u'\\') != std::u16string::npos)
        return STATUS_INVALID_PARAMETER;
    std::u16string guid = GuidText(interfaceClass, true);
    std::u16string suffix = referenceString.empty() ? u"" : u"\\" + referenceString;
    std::u16string name = Mangled(instanceId) + u"#" + guid;
    std::u16string link = u"\\??\\" + name + suffix;

    Registry& registry = TheRegistry();
    Registry::KeyPtr key;
    Registry::KeyPtr referenceKey;
    // The per-reference subkey is `#` plus the reference, so it is just `#` when there is none. If
    // either key cannot be made, no entry is recorded.
    if (registry.CreatePath(DeviceClassesKeyPath(interfaceClass) + u"\\##?#" + name, key) !=
            RegistryStatus::Success ||
        registry.CreateKey(key, u"#" + referenceString, referenceKey) != RegistryStatus::Success)
        return STATUS_INSUFFICIENT_RESOURCES;
    registry.SetValue(key, u"DeviceInstance", RegistryValue::String(instanceId));
    registry.SetValue(referenceKey, u"SymbolicLink",
                      RegistryValue::String(u"\\\\?\\" + name + suffix));
    {
        std::lock_guard guard(m_lock);
        Interface& entry = m_interfaces[ToUpper(link)];
        entry.interfaceClass = interfaceClass;
        entry.instanceId = instanceId;
        entry.kernelLink = link;
    }
    *kernelLink = link;
    return STATUS_SUCCESS;
}

// The call does nothing when the state already matches. Enabling needs the node to be known and to
// have a PDO, and the link points at the PDO's name. If creating the link fails, the entry stays
// disabled. The registry's Linked value is written while m_lock is still held.
NTSTATUS PnpManager::SetInterfaceState(const std::u16string& kernelLink, bool enable) {
    std::lock_guard guard(m_lock);
    auto found = m_interfaces.find(ToUpper(kernelLink));
    if (found == m_interfaces.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    Interface& entry = found->second;
    if (entry.enabled == enable)
        return STATUS_SUCCESS;
    ObjectNamespace& names = Kernel::Get().Namespace();
    if (enable) {
        auto node = m_nodes.find(ToUpper(entry.instanceId));
        if (node == m_nodes.end() || node->second->pdo == nullptr)
            return STATUS_INVALID_DEVICE_STATE;
        entry.target = io::ExtensionOf(node->second->pdo)->name;
        NTSTATUS status = names.CreateSymbolicLink(entry.kernelLink, entry.target);
        if (!NT_SUCCESS(status))
            return status;
    } else {
        names.DeleteSymbolicLink(entry.kernelLink);
    }
    entry.enabled = enable;
    RecordLinked(entry.interfaceClass, entry.kernelLink, enable);
    return STATUS_SUCCESS;
}

// The links are gathered under m_lock and disabled after it is released, because SetInterfaceState
// takes m_lock itself.
void PnpManager::DisableInterfacesOf(const std::u16string& instanceId) {
    std::vector<std::u16string> links;
    {
        std::lock_guard guard(m_lock);
        for (auto& [key, entry] : m_interfaces)
            if (entry.enabled && EqualsIgnoringCase(entry.instanceId, instanceId))
                links.push_back(entry.kernelLink);
    }
    for (const std::u16string& link : links)
        SetInterfaceState(link, false);
}

// Drops every entry of the instance, enabled or not, along with its registry tree. No symbolic
// link is deleted here.
void PnpManager::ForgetInterfacesOf(const std::u16string& instanceId) {
    Registry& registry = TheRegistry();
    std::lock_guard guard(m_lock);
    for (auto it = m_interfaces.begin(); it != m_interfaces.end();) {
        if (!EqualsIgnoringCase(it->second.instanceId, instanceId)) {
            ++it;
            continue;
        }
        Registry::KeyPtr key;
        std::u16string name = it->second.kernelLink.substr(4);
        name = name.substr(0, name.find(u'\\'));
        if (registry.OpenPath(DeviceClassesKeyPath(it->second.interfaceClass) + u"\\##?#" + name,
                              key) == RegistryStatus::Success)
            registry.DeleteTree(key);
        it = m_interfaces.erase(it);
    }
}

std::vector<DeviceInterfaceInfo> PnpManager::EnabledInterfaces(const GUID& interfaceClass) const {
    std::vector<DeviceInterfaceInfo> list;
    std::lock_guard guard(m_lock);
    for (const auto& [key, entry] : m_interfaces) {
        if (!entry.enabled || !(entry.interfaceClass == interfaceClass))
            continue;
        DeviceInterfaceInfo info;
        info.interfaceClass = entry.interfaceClass;
        info.instanceId = Utf8(entry.instanceId);
        info.kernelLink = Utf8(entry.kernelLink);
        info.userLink = "\\\\?\\" + Utf8(entry.kernelLink.substr(4));
        list.push_back(std::move(info));
    }
    return list;
}

namespace {
// The reference is the part after the first backslash, and it is empty when there is none, which
// matches the `#` subkey RegisterInterface made. If the registration keys are gone, the call
// returns without writing. The Control subkey is volatile.
void RecordLinked(const GUID& interfaceClass, const std::u16string& kernelLink, bool linked) {
    std::u16string name = kernelLink.substr(4);
    size_t slash = name.find(u'\\');
    std::u16string reference = slash == std::u16string::npos ? u"" : name.substr(slash + 1);
    name = name.substr(0, slash);
    Registry& registry = TheRegistry();
    Registry::KeyPtr key;
    if (registry.OpenPath(
            DeviceClassesKeyPath(interfaceClass) + u"\\##?#" + name + u"\\#" + reference, key) !=
        RegistryStatus::Success)
        return;
    Registry::KeyPtr control;
    if (registry.CreateKey(key, u"Control", control, nullptr, REG_OPTION_VOLATILE) ==
        RegistryStatus::Success)
        registry.SetValue(control, u"Linked", RegistryValue::Dword(linked ? 1 : 0));
}
} // namespace

} // namespace vsp

using namespace vsp;

NTSTATUS IoRegisterDeviceInterface(DEVICE_OBJECT* physicalDevice, const GUID* interfaceClass,
                                   UNICODE_STRING* referenceString, UNICODE_STRING* linkName) {
    if (interfaceClass == nullptr || linkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    std::u16string link;
    NTSTATUS status = Kernel::Get().Pnp().RegisterInterface(physicalDevice, *interfaceClass,
                                                             ToU16(referenceString), &link);
    if (!NT_SUCCESS(status))
        return status;
    // The caller frees the name with RtlFreeUnicodeString.
    USHORT bytes = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    // One extra WCHAR is allocated for the terminator, and Length excludes it. A 60-character link
    // gives a Length of 120 and a MaximumLength of 122.
    auto* buffer = static_cast<WCHAR*>(
        ExAllocatePoolWithTag(PagedPool, bytes + sizeof(WCHAR), io::kStringTag));
    if (buffer == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(buffer, link.data(), bytes);
    buffer[link.size()] = 0;
    linkName->Buffer = buffer;
    linkName->Length = bytes;
    linkName->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(UNICODE_STRING* linkName, BOOLEAN enable) {
    if (linkName == nullptr)
        return STATUS_INVALID_PARAMETER;
    // Any nonzero BOOLEAN counts as enable.
    return Kernel::Get().Pnp().SetInterfaceState(ToU16(linkName), enable != FALSE);
}
