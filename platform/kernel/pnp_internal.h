#pragma once
// The Plug and Play manager's records and registry helpers, shared by the pnp_*.cpp and
// io_device_interface.cpp files.

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/pnp.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/registry/registry.h"

#include <string>
#include <string_view>

namespace vsp {

// A driver loaded for one or more nodes. Changed on the PnP thread only (and at shutdown after
// the thread ended); listed under PnpManager::m_lock.
struct PnpManager::LoadedDriver {
    std::u16string service;
    DRIVER_OBJECT* object = nullptr;
    std::unique_ptr<DriverImage> image;
    int nodes = 0; // nodes whose stack the driver serves
};

// One device node. instanceId is fixed; the rest is changed by the PnP thread under m_lock.
struct PnpManager::DeviceNode {
    std::u16string instanceId; // "ROOT\PORTS\0000"
    DEVICE_OBJECT* pdo = nullptr;
    LoadedDriver* driver = nullptr; // set while the driver's stack is built on the PDO
    DeviceNodeState state = DeviceNodeState::NotStarted;
    ULONG problem = CM_PROB_NONE;
    std::string problemText;
};

// One registered device interface (m_lock).
struct PnpManager::Interface {
    GUID interfaceClass{};
    std::u16string instanceId;
    std::u16string kernelLink; // "\??\ROOT#PORTS#0000#{guid}"
    std::u16string target;     // the PDO's name the link points to while enabled
    bool enabled = false;
};

namespace pnp {

inline constexpr std::u16string_view kControlSet =
    u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet";

// "\Registry\Machine\SYSTEM\CurrentControlSet\Enum\Root\PORTS\0000".
std::u16string NodeKeyPath(std::u16string_view instanceId);
std::u16string ServiceKeyPath(std::u16string_view service);
std::u16string DeviceClassesKeyPath(const GUID& interfaceClass);

// "{86e0d1e0-8089-11d0-9ce4-08003e301f73}"; upper-case hex unless `lowerCase`.
std::u16string GuidText(const GUID& guid, bool lowerCase);
bool ParseGuid(std::u16string_view text, GUID* guid);

Registry& TheRegistry();
// Writes a new node's values (hardware IDs when there are any, service, class, description)
// and creates its "Device Parameters" key.
void WriteNodeValues(const Registry::KeyPtr& key, const RootDeviceSpec& spec);
// A value of a node's key as text (REG_SZ/REG_EXPAND_SZ), or empty.
std::u16string ReadString(const Registry::KeyPtr& key, std::u16string_view name);
// Creates the first free subkey "0000", "0001", ... of `parent` (device instances and driver
// keys are numbered so); false when all ten thousand are taken.
bool CreateNumberedSubkey(const Registry::KeyPtr& parent, std::u16string& name,
                          Registry::KeyPtr& key);

// The root driver's dispatch routine and entry (pnp_root_bus.cpp).
NTSTATUS RootDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);

} // namespace pnp
} // namespace vsp
