// EnumeratePorts: the manager's list rebuilt from the present devices; port objects survive by
// device instance ID.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "automation/vsport.h"
#include "platform/com/unknown.h"
#include "platform/win32/registry.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace portman {

namespace {

// A port object taken off its node while the list is rebuilt; its lock is held meanwhile.
// Unless a rebuilt node takes it back (Restore), it goes as its device would: detached from
// manager and node, its lock let go and the node's reference dropped (the manager's survives
// through the caller's own).
class ParkedPort {
public:
    ParkedPort(std::string instanceId, VSPort* port)
        : m_instanceId(std::move(instanceId)), m_port(port) {
        EnterCriticalSection(&m_port->ObjectLock());
    }
    ~ParkedPort() { Drop(); }
    ParkedPort(ParkedPort&& other) noexcept
        : m_instanceId(std::move(other.m_instanceId)),
          m_port(std::exchange(other.m_port, nullptr)) {}
    ParkedPort& operator=(ParkedPort&& other) noexcept {
        if (this != &other) {
            Drop();
            m_instanceId = std::move(other.m_instanceId);
            m_port = std::exchange(other.m_port, nullptr);
        }
        return *this;
    }
    ParkedPort(const ParkedPort&) = delete;
    ParkedPort& operator=(const ParkedPort&) = delete;

    const std::string& InstanceId() const { return m_instanceId; }
    // The port goes on with `node`, and its lock is let go.
    void Restore(PortNode* node) {
        VSPort* port = std::exchange(m_port, nullptr);
        node->port = port;
        port->SetNode(node);
        LeaveCriticalSection(&port->ObjectLock());
    }

private:
    void Drop() {
        VSPort* port = std::exchange(m_port, nullptr);
        if (port == nullptr)
            return;
        PortManager* manager = port->Detach();
        LeaveCriticalSection(&port->ObjectLock());
        if (manager != nullptr)
            manager->Release();
        port->Release();
    }

    std::string m_instanceId;
    VSPort* m_port;
};

// The tools' key, closed at the end of the scope.
class OwnedKey {
public:
    explicit OwnedKey(HKEY key) : m_key(key) {}
    ~OwnedKey() {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key;
};

std::unique_ptr<PortNode> ReadNode(HDEVINFO set, const SP_DEVINFO_DATA& device) {
    auto node = std::make_unique<PortNode>();
    node->device = device;
    node->friendlyName = vspdevices::ReadFriendlyName(set, &node->device);
    HKEY key =
        SetupDiOpenDevRegKey(set, &node->device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_ALL_ACCESS);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return node;
    char name[kTextBuffer + 1] = {};
    DWORD size = kTextBuffer;
    if (RegQueryValueExA(key, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
        ERROR_SUCCESS)
        node->portName.assign(name, strnlen(name, size));
    DWORD status = 0;
    size = sizeof status;
    if (RegQueryValueExA(key, "LastError", nullptr, nullptr, reinterpret_cast<BYTE*>(&status),
                         &size) == ERROR_SUCCESS)
        node->lastError = status;
    RegCloseKey(key);
    return node;
}

} // namespace

bool EnumeratePorts(PortManager& manager) {
    DeviceLayer& devices = manager.Devices();
    OwnedKey key(OpenSubstKey());
    if (key.Get() == nullptr)
        return false;
    std::string oldList = ReadSubstList(key.Get());
    // Dropping parked ports drops their references on the manager; this one keeps it alive.
    vsp::com::ComPtr<PortManager> keepAlive(&manager);

    // Declared after the manager's reference: parked ports that no node takes back go first.
    std::vector<ParkedPort> parked;
    for (auto& node : devices.nodes) {
        VSPort* port = std::exchange(node->port, nullptr);
        if (port == nullptr)
            continue;
        char id[kTextBuffer] = {};
        bool known =
            SetupDiGetDeviceInstanceIdA(devices.set, &node->device, id, sizeof id, nullptr);
        ParkedPort entry(id, port);
        if (known)
            parked.push_back(std::move(entry));
    }

    if (devices.set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(devices.set);
    devices.nodes.clear();
    devices.set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices.set == INVALID_HANDLE_VALUE) {
        // The port objects taken off the list go, as they would had their devices gone.
        ReportLastError(kMessageDeviceSetNotOpened, IPortManager::kIid);
        return false;
    }

    std::string newList;
    SP_DEVINFO_DATA device{sizeof device};
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.set, index, &device); ++index) {
        if (!IsVirtualPortDevice(devices.set, &device))
            continue;
        std::unique_ptr<PortNode> node = ReadNode(devices.set, device);
        if (FindPortInList(node->portName, oldList))
            newList += " " + node->portName;
        char id[kTextBuffer] = {};
        SetupDiGetDeviceInstanceIdA(devices.set, &node->device, id, sizeof id, nullptr);
        for (auto it = parked.begin(); it != parked.end(); ++it) {
            if (it->InstanceId() != id)
                continue;
            it->Restore(node.get());
            parked.erase(it);
            break;
        }
        devices.nodes.push_back(std::move(node));
        device.cbSize = sizeof device;
    }
    parked.clear();

    WriteSubstList(key.Get(), newList);
    return true;
}

} // namespace portman
