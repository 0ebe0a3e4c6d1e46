// EnumeratePorts: the manager's list rebuilt from the present devices; port objects survive by
// device instance ID.

#include "automation/messages.h"
#include "automation/port_device.h"
#include "automation/port_manager.h"
#include "automation/vsport.h"
#include "platform/win32/registry.h"

#include <cstring>

namespace portman {

namespace {

constexpr DWORD kTextBuffer = 260;

// A port object taken off its node while the list is rebuilt; its lock is held meanwhile.
struct ParkedPort {
    std::string instanceId;
    VSPort* port;
};

// Detaches a parked port object from manager and node, lets its lock go and drops the node's
// reference (the manager's survives through the caller's own).
void DropParked(VSPort* port) {
    PortManager* manager = port->Detach();
    LeaveCriticalSection(&port->ObjectLock());
    if (manager != nullptr)
        manager->Release();
    port->Release();
}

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
    HKEY key = OpenSubstKey();
    if (key == nullptr)
        return false;
    std::string oldList = ReadSubstList(key);
    manager.AddRef();

    std::vector<ParkedPort> parked;
    for (auto& node : devices.nodes) {
        VSPort* port = node->port;
        if (port == nullptr)
            continue;
        node->port = nullptr;
        EnterCriticalSection(&port->ObjectLock());
        char id[kTextBuffer] = {};
        if (SetupDiGetDeviceInstanceIdA(devices.set, &node->device, id, sizeof id, nullptr))
            parked.push_back({id, port});
        else
            DropParked(port);
    }

    if (devices.set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(devices.set);
    devices.nodes.clear();
    devices.set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices.set == INVALID_HANDLE_VALUE) {
        ReportLastError(kMessageDeviceSetNotOpened, IPortManager::kIid);
        // The port objects taken off the list go, as they would had their devices gone.
        for (ParkedPort& entry : parked)
            DropParked(entry.port);
        RegCloseKey(key);
        manager.Release();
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
            if (it->instanceId != id)
                continue;
            node->port = it->port;
            it->port->SetNode(node.get());
            LeaveCriticalSection(&it->port->ObjectLock());
            parked.erase(it);
            break;
        }
        devices.nodes.push_back(std::move(node));
        device.cbSize = sizeof device;
    }
    for (ParkedPort& entry : parked)
        DropParked(entry.port);

    WriteSubstList(key, newList);
    RegCloseKey(key);
    manager.Release();
    return true;
}

} // namespace portman
