#pragma once
// The Plug and Play manager: root-enumerated device nodes kept in the registry, driver images
// loaded by service name, device interfaces, and the state requests sent from its own thread.
//
// Registry layout (HKLM\SYSTEM\CurrentControlSet):
//   Enum\Root\<ENUMERATOR>\<nnnn>     one key per node: HardwareID (REG_MULTI_SZ), Service,
//                                     Class, ClassGUID, DeviceDesc, optional Driver and
//                                     FriendlyName; subkey "Device Parameters" is the
//                                     device's hardware key (PLUGPLAY_REGKEY_DEVICE).
//   Services\<name>                   ImagePath, Type, Start, ErrorControl.
//   Control\DeviceClasses\{guid}\##?#<instance with \ as #>#{guid}
//                                     one key per registered interface: DeviceInstance, and
//                                     subkey "#" with SymbolicLink and volatile "Control" with
//                                     Linked (1 while enabled).
// The instance ID of a node is "ROOT\<ENUMERATOR>\<nnnn>".
//
// Threads: every request that reaches drivers (start, stop, remove, delete) runs on the
// manager's own PnP thread, one at a time, in the order queued. Callers queue a request and
// wait for it with a bounded time-out (Run), or keep the PnpRequest and look at it later
// (Queue), e.g. to see that a remove is still waiting for an open handle.
//
// Driver images: a service's ImagePath ("\SystemRoot\System32\drivers\mirel.sys" or just
// "mirel.sys") names the image by its final component; the machine loads lib<stem>.so, else
// <stem>.so, from the module path (driver_loader.h) and calls its DriverEntry. A driver is
// loaded once for all its nodes and unloaded (DriverUnload, then the image is closed) when
// its last node is removed. A node whose driver cannot be loaded, or refuses the device, gets
// a problem code; the others go on.

#include "platform/kernel/host_thread.h"
#include "platform/kernel/io.h"
#include "platform/registry/registry.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vsp {

// Problem codes of a device node, numbered as the platform's configuration manager does.
constexpr ULONG CM_PROB_NONE = 0;
constexpr ULONG CM_PROB_FAILED_START = 10;        // the start request failed
constexpr ULONG CM_PROB_FAILED_INSTALL = 28;      // no service, or the service key is missing
constexpr ULONG CM_PROB_FAILED_ADD = 31;          // AddDevice failed or the driver has none
constexpr ULONG CM_PROB_FAILED_DRIVER_ENTRY = 37; // DriverEntry failed
constexpr ULONG CM_PROB_DRIVER_FAILED_LOAD = 39;  // the image was not found or not loadable

// Service values.
constexpr ULONG SERVICE_KERNEL_DRIVER = 1;
constexpr ULONG SERVICE_DEMAND_START = 3;
constexpr ULONG SERVICE_ERROR_NORMAL = 1;

// The Ports setup class.
inline constexpr const char* kPortsClassName = "Ports";
inline constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// What CreateRootDevice writes into a new node's key.
struct RootDeviceSpec {
    std::vector<std::string> hardwareIds = {"*VSP"};
    std::string service; // empty: a node without a driver (it is never started)
    std::string className = kPortsClassName;
    std::string classGuid = kPortsClassGuid;
    std::string description; // DeviceDesc; none when empty
    // The middle part of the instance ID; empty: the class name in capitals ("PORTS").
    std::string enumeratorName;
};

enum class DeviceNodeState {
    NotStarted, // no driver stack (never started, removed, or failed with a problem code)
    Started,
    Stopped, // the stack exists but the device is stopped
};

struct DeviceNodeInfo {
    std::string instanceId; // "ROOT\PORTS\0000"
    std::string service;
    std::vector<std::string> hardwareIds;
    std::string className;
    std::string classGuid;
    DeviceNodeState state = DeviceNodeState::NotStarted;
    ULONG problem = CM_PROB_NONE;
    std::string problemText;        // why, in words (a loader message), when known
    std::string physicalDeviceName; // "\Device\00000001" while the node has its PDO
};

struct DeviceInterfaceInfo {
    GUID interfaceClass{};
    std::string instanceId;
    std::string kernelLink; // "\??\ROOT#PORTS#0000#{guid}"
    std::string userLink;   // "\\?\ROOT#PORTS#0000#{guid}", what user-mode code opens
};

// One queued request. Its status is STATUS_PENDING until the PnP thread has finished it.
class PnpRequest {
public:
    // True when the request finished within the time-out.
    bool Wait(std::chrono::milliseconds timeout) const;
    bool Done() const;
    NTSTATUS Status() const;

    // Called once by the PnP thread when the request is done.
    void Finish(NTSTATUS status);

private:
    mutable std::mutex m_lock; // guards m_done and m_status; the PnP thread writes, callers read
    mutable std::condition_variable m_finished;
    bool m_done = false;
    NTSTATUS m_status = STATUS_PENDING;
};

class PnpManager {
public:
    enum class Action {
        Start,          // load the driver, AddDevice, IRP_MN_START_DEVICE (or START after Stop)
        Stop,           // QUERY_STOP (a refusal is cancelled with CANCEL_STOP), then STOP
        Remove,         // QUERY_REMOVE (CANCEL_REMOVE on refusal), REMOVE; the node stays
        SurpriseRemove, // SURPRISE_REMOVAL, then REMOVE
        Delete,         // Remove, then the node's keys and interface registrations go
    };
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    PnpManager(); // creates \Driver\PnpManager and starts the PnP thread
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // Services and nodes (registry only; nothing starts).
    NTSTATUS InstallService(const std::string& name, const std::string& imagePath,
                            ULONG start = SERVICE_DEMAND_START);
    // Creates "ROOT\<ENUMERATOR>\<first free nnnn>".
    NTSTATUS CreateRootDevice(const RootDeviceSpec& spec, std::string* instanceId);

    // State requests, run on the PnP thread.
    std::shared_ptr<const PnpRequest> Queue(Action action, const std::string& instanceId);
    // Queues and waits; STATUS_IO_TIMEOUT when the request did not finish in time (it still
    // runs), STATUS_NO_SUCH_DEVICE for an unknown instance ID.
    NTSTATUS Run(Action action, const std::string& instanceId,
                 std::chrono::milliseconds timeout = kDefaultTimeout);

    // Legacy drivers, as the service control manager starts them: the image the service's key
    // names is loaded and entered (DriverEntry) on the PnP thread; it stays loaded until
    // shutdown. STATUS_IMAGE_ALREADY_LOADED when the service's driver is loaded already,
    // STATUS_OBJECT_NAME_NOT_FOUND when the service or its image does not exist.
    NTSTATUS StartLegacyDriver(const std::string& service);
    bool IsDriverLoaded(const std::string& service) const;

    // Boot: starts every root node the registry lists that names a service, in the order the
    // registry lists them, and waits. With `chosen`, only the nodes it picks (it is given each
    // node's key); the others stay as they are.
    using RootDeviceFilter = std::function<bool(const Registry::KeyPtr& nodeKey)>;
    void StartRootDevices(const RootDeviceFilter& chosen = {});
    // Shutdown: removes every device, then unloads the drivers in reverse load order and
    // closes their images.
    void Shutdown();
    // What shutdown could not remove or unload.
    std::vector<std::string> LeftOver() const;

    std::vector<DeviceNodeInfo> Nodes() const;
    std::optional<DeviceNodeInfo> Node(const std::string& instanceId) const;
    // The node's physical device object with a reference for the caller, or NULL.
    DEVICE_OBJECT* ReferencePhysicalDevice(const std::string& instanceId) const;
    // Enabled interfaces of a class (SetupAPI's view of the system).
    std::vector<DeviceInterfaceInfo> EnabledInterfaces(const GUID& interfaceClass) const;

    // For the kernel calls of pnp.h (io_device_interface.cpp).
    NTSTATUS RegisterInterface(DEVICE_OBJECT* physicalDevice, const GUID& interfaceClass,
                               const std::u16string& referenceString, std::u16string* kernelLink);
    NTSTATUS SetInterfaceState(const std::u16string& kernelLink, bool enable);

    // For user-mode setup (SetupAPI and CfgMgr). A node created for setup may be a phantom:
    // it exists in the registry, but setup lists it as present only once it is registered
    // (SetupDiRegisterDeviceInfo); it has no service until it is installed, so boot does not
    // start it.
    //
    // Creates a root node: `instanceId` "ROOT\<enumerator>\<instance>" exactly
    // (STATUS_OBJECT_NAME_COLLISION when it exists), or, when it is empty, the first free
    // "ROOT\<spec.enumeratorName>\nnnn".
    // The node's hardware IDs may be empty: setup writes them when it installs the driver.
    NTSTATUS CreateSetupNode(const RootDeviceSpec& spec, const std::string& instanceId,
                             bool phantom, std::string* created);
    void SetPhantom(const std::string& instanceId, bool phantom);
    // Setup changed how a present node describes itself (its friendly name, say): the windows
    // that follow the device tree hear of it.
    void ReportNodeChanged(const std::string& instanceId);
    bool IsPhantom(const std::string& instanceId) const;
    // The configuration manager's handle of a node (DEVINST), made on first use and never
    // reused while the machine runs; 0 when no such node exists.
    ULONG DevNodeHandle(const std::string& instanceId);
    // The instance ID a handle stands for, or empty.
    std::string DevNodeInstance(ULONG handle) const;

    // Called on the PnP thread after each request has run, before its requester is woken, and
    // on setup's thread when setup makes a node present or describes it anew, always without
    // the manager's locks: the device tree or its interfaces may have changed (user mode tells
    // its windows). An empty function takes the hook away.
    void SetChangeHook(std::function<void()> hook);

private:
    struct LoadedDriver;
    struct DeviceNode;
    struct Interface;
    struct Job {
        std::function<NTSTATUS()> work;
        std::shared_ptr<PnpRequest> request;
    };

    void RunThread();
    void CallChangeHook();
    // CreateSetupNode's work, under the manager's lock.
    NTSTATUS MakeSetupNode(const RootDeviceSpec& spec, const std::string& instanceId, bool phantom,
                           std::string* created);
    std::shared_ptr<PnpRequest> QueueWork(std::function<NTSTATUS()> work);
    std::shared_ptr<DeviceNode> FindNode(const std::u16string& instanceId) const;
    std::shared_ptr<DeviceNode> LoadNode(const std::u16string& instanceId);

    // The work of each action, on the PnP thread.
    NTSTATUS StartNode(DeviceNode& node);
    NTSTATUS StopNode(DeviceNode& node);
    NTSTATUS RemoveNode(DeviceNode& node, bool surprise);
    NTSTATUS DeleteNode(const std::shared_ptr<DeviceNode>& node);
    NTSTATUS BuildStack(DeviceNode& node);
    NTSTATUS SendPnp(DeviceNode& node, UCHAR minorFunction);
    // Sends the remove request and takes the stack down: the driver's hold on the node, the
    // node's interfaces and its physical device object.
    void TearDownStack(DeviceNode& node);
    void SetProblem(DeviceNode& node, ULONG problem, std::string text);
    void MarkStackRemoving(DeviceNode& node);
    void DisableInterfacesOf(const std::u16string& instanceId);
    void ForgetInterfacesOf(const std::u16string& instanceId);

    LoadedDriver* LoadDriver(const std::u16string& service, DeviceNode& node, NTSTATUS* status);
    void ReleaseDriver(LoadedDriver* driver);
    // Calls the driver's unload routine and deletes its object; false when the driver left
    // devices behind (its image must then stay mapped).
    // `imageGoesWithObject`: the driver object closes the image when it goes, else the
    // caller does.
    bool UnloadDriver(LoadedDriver& driver, bool imageGoesWithObject);

    DRIVER_OBJECT* m_rootDriver = nullptr;

    // Guards m_nodes, every node's reported fields (state, problem, problemText, pdo),
    // m_drivers, m_interfaces, m_leftOver, m_shuttingDown and the setup records (phantoms,
    // node handles). The PnP thread changes the nodes; setup calls change their records; any
    // thread reads them. Never held while a driver runs.
    mutable std::mutex m_lock;
    std::map<std::u16string, std::shared_ptr<DeviceNode>> m_nodes; // by upper-case instance ID
    std::vector<std::unique_ptr<LoadedDriver>> m_drivers;          // in load order
    std::map<std::u16string, Interface> m_interfaces;              // by upper-case kernel link
    std::vector<std::string> m_leftOver;
    bool m_shuttingDown = false;
    std::set<std::u16string> m_phantoms;              // upper-case instance IDs
    std::map<std::u16string, ULONG> m_devNodeHandles; // by upper-case instance ID
    std::vector<std::u16string> m_devNodeInstances;   // handle - 1 -> instance ID

    // The PnP thread's queue: callers append, the thread takes; guarded by m_queueLock.
    std::mutex m_queueLock;
    std::mutex m_hookLock; // guards m_changeHook; held while the hook runs, never with other locks
    std::function<void()> m_changeHook;
    std::condition_variable m_queueChanged;
    std::deque<Job> m_queue;
    bool m_stopThread = false;
    HostThread m_thread;
};

} // namespace vsp
