/*
 * Numbers the Plug and Play manager's device nodes for CONFIGMG callers and answers the CONFIGMG
 * entry points from those numbers. Locate and PortNodes create numbers, kept under m_lock in two
 * maps, one from the upper-cased device ID to the number and one back to the ID; DeviceIdOf then
 * confirms through the Plug and Play manager that the node still exists before any path is built.
 * The CR_ functions at the end reach the manager through the Vmm singleton, copy strings with
 * their NUL into caller buffers, and turn a missing node into CR_NO_SUCH_DEVNODE.
 */
#include "platform/vmm/configmg.h"

#include "platform/base/text.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/registry/registry.h"
#include "platform/vmm/vmm.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vsp::vmm {

namespace {

// Asks the Plug and Play manager afresh, so a node deleted after it got a number is no longer
// found.
bool NodeExists(const std::string& deviceId) {
    return Kernel::Get().Pnp().Node(deviceId).has_value();
}

// Empty when the key under HKEY_LOCAL_MACHINE, its PortName value, or a string in that value is
// missing.
std::string ReadPortName(const std::string& keyPath) {
    Registry& registry = Kernel::Get().GetRegistry();
    Registry::KeyPtr key;
    if (registry.OpenKey(registry.HiveKey(Registry::Hive::LocalMachine), Utf16(keyPath), key) !=
        RegistryStatus::Success)
        return {};
    RegistryValue value;
    if (registry.GetValue(key, u"PortName", value) != RegistryStatus::Success)
        return {};
    std::optional<std::u16string> text = value.AsString();
    return text ? ToAnsi(*text) : std::string();
}

} // namespace

// The caller holds m_lock. The key is upper-cased, so "root\*vsp\0000" and "ROOT\*VSP\0000" share
// one number while m_ids keeps the spelling seen first; numbers start at 1 and only grow, which
// keeps 0 free for "no node".
DEVNODE ConfigManager::NumberLocked(const std::string& deviceId) {
    std::string upper = ToUpperAnsi(deviceId);
    auto found = m_numbers.find(upper);
    if (found != m_numbers.end())
        return found->second;
    DEVNODE number = m_next++;
    m_numbers.emplace(upper, number);
    m_ids.emplace(number, deviceId);
    return number;
}

DEVNODE ConfigManager::Locate(const std::string& deviceId) {
    // The node is looked up before m_lock is taken, and the number keys on its instance ID rather
    // than on the caller's text.
    std::optional<DeviceNodeInfo> node = Kernel::Get().Pnp().Node(deviceId);
    if (!node)
        return 0;
    std::lock_guard guard(m_lock);
    return NumberLocked(node->instanceId);
}

std::optional<std::string> ConfigManager::DeviceIdOf(DEVNODE devnode) {
    std::string deviceId;
    {
        std::lock_guard guard(m_lock);
        auto found = m_ids.find(devnode);
        if (found == m_ids.end())
            return std::nullopt;
        deviceId = found->second;
    }
    // The tables keep a number after its node is deleted, so this check, run after the lock is
    // released, is what turns a deleted node into nullopt.
    if (!NodeExists(deviceId))
        return std::nullopt;
    return deviceId;
}

std::optional<std::string> ConfigManager::HardwareKeyPath(DEVNODE devnode) {
    std::optional<std::string> deviceId = DeviceIdOf(devnode);
    if (!deviceId)
        return std::nullopt;
    // The path is relative to HKEY_LOCAL_MACHINE.
    return "System\\CurrentControlSet\\Enum\\" + *deviceId + "\\Device Parameters";
}

std::vector<PortNode> ConfigManager::PortNodes() {
    std::vector<PortNode> ports;
    for (const DeviceNodeInfo& node : Kernel::Get().Pnp().Nodes()) {
        // The class name is compared without case.
        if (ToUpperAnsi(node.className) != "PORTS")
            continue;
        PortNode port;
        {
            std::lock_guard guard(m_lock);
            // Each port node gets its number here even if it was never located.
            port.devnode = NumberLocked(node.instanceId);
        }
        port.deviceId = node.instanceId;
        port.hardwareIds = node.hardwareIds;
        port.portName = ReadPortName("System\\CurrentControlSet\\Enum\\" + node.instanceId +
                                     "\\Device Parameters");
        ports.push_back(std::move(port));
    }
    return ports;
}

} // namespace vsp::vmm

namespace {

vsp::vmm::ConfigManager& Configmg() {
    return vsp::vmm::Vmm::Get().Configmg();
}

// Copies `text` with its NUL into the caller's buffer.
CONFIGRET CopyOut(const std::string& text, char* buffer, ULONG length) {
    // A null buffer is refused before length is looked at. The length must count the NUL, so
    // "COM1" needs 5; on CR_BUFFER_SMALL nothing is written.
    if (buffer == nullptr)
        return CR_INVALID_POINTER;
    if (length < text.size() + 1)
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return CR_SUCCESS;
}

std::optional<std::string> KeyPath(DEVNODE devnode, const char* subKey) {
    std::optional<std::string> path = Configmg().HardwareKeyPath(devnode);
    // A null or empty subKey adds nothing; "Sub" gives the path ending in "Device Parameters\Sub".
    if (path && subKey != nullptr && *subKey != '\0')
        *path += "\\" + std::string(subKey);
    return path;
}

} // namespace

CONFIGRET _CONFIGMG_Locate_DevNode(DEVNODE* devnode, const char* deviceId, ULONG) {
    // The flags are ignored; *devnode is set to 0 when no node has the ID.
    if (devnode == nullptr || deviceId == nullptr)
        return CR_INVALID_POINTER;
    *devnode = Configmg().Locate(deviceId);
    return *devnode != 0 ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET _CONFIGMG_Get_Device_ID(DEVNODE devnode, char* buffer, ULONG length, ULONG) {
    std::optional<std::string> deviceId = Configmg().DeviceIdOf(devnode);
    if (!deviceId)
        return CR_NO_SUCH_DEVNODE;
    return CopyOut(*deviceId, buffer, length);
}

CONFIGRET _CONFIGMG_Get_DevNode_Key_Size(ULONG* length, DEVNODE devnode, const char* subKey,
                                         ULONG flags) {
    if (length == nullptr)
        return CR_INVALID_POINTER;
    if (flags != CM_REGISTRY_HARDWARE)
        return CR_INVALID_FLAG;
    std::optional<std::string> path = KeyPath(devnode, subKey);
    if (!path)
        return CR_NO_SUCH_DEVNODE;
    *length = static_cast<ULONG>(path->size() + 1);
    return CR_SUCCESS;
}

CONFIGRET _CONFIGMG_Get_DevNode_Key(DEVNODE devnode, const char* subKey, char* buffer, ULONG length,
                                    ULONG flags) {
    // Only the hardware key exists, so any other flag value is CR_INVALID_FLAG.
    if (flags != CM_REGISTRY_HARDWARE)
        return CR_INVALID_FLAG;
    std::optional<std::string> path = KeyPath(devnode, subKey);
    if (!path)
        return CR_NO_SUCH_DEVNODE;
    return CopyOut(*path, buffer, length);
}
