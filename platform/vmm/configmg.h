#pragma once
// CONFIGMG, the 9x configuration manager, over the machine's device nodes (the Plug and Play
// manager's tree): device nodes by number, their device IDs, and their hardware keys. A
// node's hardware key is the key where the tools keep the device's settings, its
// "Device Parameters" key below the node's enumeration key, so the 9x drivers read the same
// values the tools write. Return codes are CONFIGMG's (CR_*).
//
// Device-node numbers are handed out on first use of a node and stay while the machine runs;
// a number whose node was deleted is CR_NO_SUCH_DEVNODE.

#include "platform/kernel/types.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using DEVNODE = ULONG;
using CONFIGRET = ULONG;

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;

// Which key of a node: its hardware key (the only one this model has).
constexpr ULONG CM_REGISTRY_HARDWARE = 0x00000000;

CONFIGRET _CONFIGMG_Locate_DevNode(DEVNODE* devnode, const char* deviceId, ULONG flags);
// The node's device ID ("ROOT\*VSP\0000") with its NUL.
CONFIGRET _CONFIGMG_Get_Device_ID(DEVNODE devnode, char* buffer, ULONG length, ULONG flags);
// The length of the hardware key's path below HKEY_LOCAL_MACHINE, with its NUL; a subkey name
// adds "\name".
CONFIGRET _CONFIGMG_Get_DevNode_Key_Size(ULONG* length, DEVNODE devnode, const char* subKey,
                                         ULONG flags);
CONFIGRET _CONFIGMG_Get_DevNode_Key(DEVNODE devnode, const char* subKey, char* buffer, ULONG length,
                                    ULONG flags);

namespace vsp::vmm {

// A node of the Ports class as VCOMM looks for its ports.
struct PortNode {
    DEVNODE devnode = 0;
    std::string deviceId;
    std::vector<std::string> hardwareIds;
    std::string portName; // "PortName" of its hardware key; empty without one
};

class ConfigManager {
public:
    // The node's number; 0 when no node has that device ID.
    DEVNODE Locate(const std::string& deviceId);
    std::optional<std::string> DeviceIdOf(DEVNODE devnode);
    // "System\CurrentControlSet\Enum\<device ID>\Device Parameters".
    std::optional<std::string> HardwareKeyPath(DEVNODE devnode);
    // Every node of the Ports class, with its port name.
    std::vector<PortNode> PortNodes();

private:
    DEVNODE NumberLocked(const std::string& deviceId);

    std::mutex m_lock;                        // guards the tables
    std::map<std::string, DEVNODE> m_numbers; // by upper-cased device ID
    std::map<DEVNODE, std::string> m_ids;
    DEVNODE m_next = 1;
};

} // namespace vsp::vmm
