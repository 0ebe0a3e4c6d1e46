// The host serial driver: its driver object, one device per mapped port with its DOS name and
// SERIALCOMM entry, and the dispatch of requests to the port's concerns.

#include "platform/kernel/host_serial.h"

#include "platform/base/text.h"
#include "platform/kernel/host_serial_port.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_internal.h"
#include "platform/kernel/zw_registry.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace vsp {

// The driver object stays null when no ports were given or the driver could not be made; the
// destructor checks it.
struct HostSerialPorts::Driver {
    DRIVER_OBJECT* object = nullptr;
    std::vector<std::unique_ptr<hostserial::Port>> ports;
};

namespace hostserial {

namespace {

// Borrows text's storage: Length and MaximumLength are both its size in bytes, without a
// terminator, and stay valid only while text is unchanged.
UNICODE_STRING Counted(std::u16string& text) {
    auto bytes = static_cast<USHORT>(text.size() * sizeof(char16_t));
    return UNICODE_STRING{bytes, bytes, text.data()};
}

// One routine serves every major function Entry registers; the port comes from the device
// extension.
NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    Port& port = PortOf(device);
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        // An open succeeds only when OpenHostDevice does, so a missing host device fails the
        // application's open.
        return CompleteRequest(irp, OpenHostDevice(port), 0);
    case IRP_MJ_CLEANUP:
        // The last handle closes here, on the closing thread: the pump stops and the host
        // device closes. (The close request may come later on any thread, the pump's
        // included, so it does nothing that waits.)
        CancelReads(port);
        CloseHostDevice(port);
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_CLOSE:
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_READ:
        return DispatchRead(port, irp);
    case IRP_MJ_WRITE:
        return DispatchWrite(port, irp);
    case IRP_MJ_FLUSH_BUFFERS:
        return CompleteRequest(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
        return DispatchDeviceControl(port, irp);
    default:
        return CompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

NTSTATUS Entry(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    // Only these seven major functions reach Dispatch.
    for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLEANUP, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE,
                        IRP_MJ_FLUSH_BUFFERS, IRP_MJ_DEVICE_CONTROL})
        driver->MajorFunction[major] = Dispatch;
    return STATUS_SUCCESS;
}

// Makes the device, its DOS name and its SERIALCOMM value; on false no device is left behind.
bool CreatePortDevice(DRIVER_OBJECT* driver, Port& port) {
    UNICODE_STRING deviceName = Counted(port.deviceName);
    // The extension holds only a Port pointer; the exclusive flag allows one open handle at a
    // time.
    if (!NT_SUCCESS(IoCreateDevice(driver, sizeof(Port*), &deviceName, FILE_DEVICE_SERIAL_PORT, 0,
                                   TRUE, &port.device)))
        return false;
    *static_cast<Port**>(port.device->DeviceExtension) = &port;
    port.device->Flags |= DO_BUFFERED_IO;
    port.device->Flags &= ~DO_DEVICE_INITIALIZING;
    // The lock is ready before the DOS name exists, so no open by name can meet it uninitialized.
    KeInitializeSpinLock(&port.lock);
    UNICODE_STRING link = Counted(port.linkName);
    // The device is deleted and its pointer cleared, so DeletePortDevice later skips this port.
    if (!NT_SUCCESS(IoCreateSymbolicLink(&link, &deviceName))) {
        IoDeleteDevice(port.device);
        port.device = nullptr;
        return false;
    }
    std::u16string value = port.comName;
    // The value's name is the device name and its data the COM name with its terminator: "COM3"
    // writes 10 bytes.
    RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", port.deviceName.c_str(), REG_SZ,
                          value.data(), static_cast<ULONG>((value.size() + 1) * sizeof(char16_t)));
    return true;
}

// The name and registry entry go first so that no new open finds the port, then the pump stops and
// the host device closes before the device object is deleted.
void DeletePortDevice(Port& port) {
    if (port.device == nullptr)
        return;
    RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", port.deviceName.c_str());
    UNICODE_STRING link = Counted(port.linkName);
    IoDeleteSymbolicLink(&link);
    StopPump(port);
    CloseHostDevice(port);
    IoDeleteDevice(port.device);
    port.device = nullptr;
}

// The ports as the Ports setup class lists them, as the system's own serial ports are: one node
// "ROOT\HOSTSERIAL\<k>" each, with the hardware ID *PNP0501, the friendly name
// "Communications Port (COMn)" and the name in its device key's PortName. The nodes name no
// service (nothing starts them: the driver above serves the ports) and are volatile, so that a
// machine booted without the ports has no trace of them.
constexpr std::u16string_view kNodesKey = u"\\Enum\\Root\\HOSTSERIAL";

void AddPortNode(const Port& port, int index) {
    Registry& registry = pnp::TheRegistry();
    Registry::KeyPtr base;
    Registry::KeyPtr node;
    char instance[16];
    // Example: index 3 gives "\0003"; instance + 1 skips the backslash to name the key "0003".
    std::snprintf(instance, sizeof instance, "\\%04d", index);
    // The root enumerator's key lasts (the virtual ports' nodes are made under it); only the
    // nodes of these ports are volatile.
    Registry::KeyPtr root;
    Registry::KeyPtr nodes;
    // The chain stops at the first failure, leaving this port without a node and reporting
    // nothing.
    if (registry.OpenPath(pnp::kControlSet, base) != RegistryStatus::Success ||
        registry.CreateKey(base, u"Enum\\Root", root) != RegistryStatus::Success ||
        registry.CreateKey(root, u"HOSTSERIAL", nodes, nullptr, REG_OPTION_VOLATILE) !=
            RegistryStatus::Success ||
        registry.CreateKey(nodes, Utf16(instance + 1), node, nullptr, REG_OPTION_VOLATILE) !=
            RegistryStatus::Success)
        return;
    RootDeviceSpec spec;
    spec.hardwareIds = {"*PNP0501"};
    spec.description = "Communications Port";
    pnp::WriteNodeValues(node, spec);
    std::u16string com(port.comName.begin(), port.comName.end());
    registry.SetValue(node, u"FriendlyName",
                      RegistryValue::String(u"Communications Port (" + com + u")"));
    Registry::KeyPtr parameters;
    // PortName is written only when the Device Parameters key exists.
    if (registry.OpenKey(node, u"Device Parameters", parameters) == RegistryStatus::Success)
        registry.SetValue(parameters, u"PortName", RegistryValue::String(com));
}

// Deletes the whole HOSTSERIAL key with every port's node at once.
void RemovePortNodes() {
    Registry& registry = pnp::TheRegistry();
    Registry::KeyPtr nodes;
    if (registry.OpenPath(std::u16string(pnp::kControlSet) + std::u16string(kNodesKey), nodes) ==
        RegistryStatus::Success)
        registry.DeleteTree(nodes);
}

// The node's ConfigFlags, as the device manager keeps a disabled device's.
void SetNodeDisabled(int index, bool disabled) {
    Registry& registry = pnp::TheRegistry();
    Registry::KeyPtr node;
    char instance[16];
    std::snprintf(instance, sizeof instance, "\\%04d", index);
    // A node that is missing is left so; nothing is created.
    if (registry.OpenPath(std::u16string(pnp::kControlSet) + std::u16string(kNodesKey) +
                              Utf16(instance),
                          node) == RegistryStatus::Success)
        registry.SetValue(node, u"ConfigFlags", RegistryValue::Dword(disabled ? 1 : 0));
}

// The index of "ROOT\HOSTSERIAL\<nnnn>" (any case); -1 for any other instance ID.
int NodeIndex(const std::string& instanceId) {
    constexpr std::string_view kPrefix = "ROOT\\HOSTSERIAL\\";
    // Exactly the prefix and four digits: "root\hostserial\0002" gives 2, "ROOT\HOSTSERIAL\12"
    // gives -1.
    if (instanceId.size() != kPrefix.size() + 4)
        return -1;
    for (std::size_t i = 0; i < kPrefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(instanceId[i])) != kPrefix[i])
            return -1;
    int index = 0;
    for (std::size_t i = kPrefix.size(); i < instanceId.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(instanceId[i])))
            return -1;
        index = index * 10 + (instanceId[i] - '0');
    }
    return index;
}

} // namespace

// Valid only for devices CreatePortDevice made, whose extension holds the Port pointer.
Port& PortOf(DEVICE_OBJECT* device) {
    return **static_cast<Port**>(device->DeviceExtension);
}

// Returns the status it completed with, so a dispatch case can return the call directly.
NTSTATUS CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace hostserial

std::string CanonicalComName(const std::string& name) {
    // "COM" and one to three digits, 4 to 6 characters in all.
    if (name.size() < 4 || name.size() > 6)
        return {};
    for (int index = 0; index < 3; ++index)
        if (std::toupper(static_cast<unsigned char>(name[index])) != "COM"[index])
            return {};
    int number = 0;
    for (std::size_t index = 3; index < name.size(); ++index) {
        if (!std::isdigit(static_cast<unsigned char>(name[index])))
            return {};
        number = number * 10 + (name[index] - '0');
    }
    // A leading zero is refused, so "COM0" and "COM01" give empty; "com12" gives "COM12".
    if (number < 1 || number > 256 || name[3] == '0')
        return {};
    return "COM" + std::to_string(number);
}

HostSerialPorts::HostSerialPorts(const std::map<std::string, std::string>& ports)
    : m_driver(std::make_unique<Driver>()) {
    // With no ports no driver object is made; the destructor then has nothing to undo.
    if (ports.empty())
        return;
    IoManager& io = Kernel::Get().Io();
    if (!NT_SUCCESS(io.CreateDriver(u"HostSerial", u"", hostserial::Entry, &m_driver->object))) {
        m_driver->object = nullptr;
        return;
    }
    // Devices are numbered in the order of their canonical names.
    std::map<std::string, std::string> canonical;
    for (const auto& [name, path] : ports) {
        std::string com = CanonicalComName(name);
        if (!com.empty() && !path.empty())
            canonical.emplace(com, path);
    }
    int index = 0;
    for (const auto& [com, path] : canonical) {
        auto port = std::make_unique<hostserial::Port>();
        std::string device = "\\Device\\Serial" + std::to_string(index);
        port->deviceName.assign(device.begin(), device.end());
        std::string link = "\\DosDevices\\" + com;
        port->linkName.assign(link.begin(), link.end());
        port->comName.assign(com.begin(), com.end());
        port->hostPath = path;
        // OpenPseudoTerminal replaces this with the pseudo-terminal's other side, which Ports()
        // reports.
        std::string hostDevice = path;
        std::string error;
        if (path.starts_with(kPseudoTerminalPath) &&
            !hostserial::OpenPseudoTerminal(*port, hostDevice, error)) {
            m_problems.push_back(com + ": " + error);
            continue;
        }
        // A failed port closes its pseudo-terminal and does not advance index, so device numbers
        // stay without gaps.
        if (!hostserial::CreatePortDevice(m_driver->object, *port)) {
            m_problems.push_back(com + ": its device could not be made");
            hostserial::ClosePseudoTerminal(*port);
            continue;
        }
        // The index is set only once the device exists; it names the node AddPortNode makes and
        // SetNodeDisabled finds.
        port->index = index;
        hostserial::AddPortNode(*port, index);
        m_created.emplace(com, hostDevice);
        m_driver->ports.push_back(std::move(port));
        ++index;
    }
}

namespace hostserial {
namespace {
// The port of node "ROOT\HOSTSERIAL\<nnnn>"; null when the node is not one of the ports.
Port* PortOfNode(const HostSerialPorts::Driver& driver, const std::string& instanceId) {
    // NodeIndex's -1 matches no port, since indices start at 0.
    int index = NodeIndex(instanceId);
    for (const auto& port : driver.ports)
        if (port->index == index)
            return port.get();
    return nullptr;
}
} // namespace
} // namespace hostserial

bool HostSerialPorts::Serves(const std::string& instanceId) const {
    return hostserial::PortOfNode(*m_driver, instanceId) != nullptr;
}

NTSTATUS HostSerialPorts::SetEnabled(const std::string& instanceId, bool enabled) {
    if (hostserial::Port* port = hostserial::PortOfNode(*m_driver, instanceId)) {
        // A port already in the requested state is left alone and reported as success.
        if (port->disabled == !enabled)
            return STATUS_SUCCESS;
        UNICODE_STRING link = hostserial::Counted(port->linkName);
        if (!enabled) {
            bool open = false;
            {
                // An fd of 0 or more means the host device is open, that is, an application holds
                // the port.
                SpinLockGuard lock(port->lock);
                open = port->fd >= 0;
            }
            if (open)
                return STATUS_DEVICE_BUSY;
            // Withdrawing the DOS name and SERIALCOMM entry frees COMn for another port to take.
            IoDeleteSymbolicLink(&link);
            RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM",
                                   port->deviceName.c_str());
        } else {
            UNICODE_STRING deviceName = hostserial::Counted(port->deviceName);
            NTSTATUS status = IoCreateSymbolicLink(&link, &deviceName);
            if (!NT_SUCCESS(status))
                return status; // the name is taken meanwhile
            std::u16string value = port->comName;
            RtlWriteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"SERIALCOMM", port->deviceName.c_str(),
                                  REG_SZ, value.data(),
                                  static_cast<ULONG>((value.size() + 1) * sizeof(char16_t)));
        }
        // The flag and ConfigFlags change only once the names were withdrawn or restored.
        port->disabled = !enabled;
        hostserial::SetNodeDisabled(port->index, !enabled);
        return STATUS_SUCCESS;
    }
    return STATUS_NO_SUCH_DEVICE;
}

HostSerialPorts::~HostSerialPorts() {
    // Each device goes first, then its pseudo-terminal is closed.
    for (auto& port : m_driver->ports) {
        hostserial::DeletePortDevice(*port);
        hostserial::ClosePseudoTerminal(*port);
    }
    // Nodes exist only when at least one port was created.
    if (!m_driver->ports.empty())
        hostserial::RemovePortNodes();
    if (m_driver->object != nullptr)
        Kernel::Get().Io().UnloadDriver(m_driver->object);
}

} // namespace vsp
