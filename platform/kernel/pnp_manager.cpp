// The Plug and Play manager: its PnP thread, the node lifecycle (start, stop, remove, delete),
// driver loading and unloading, boot and shutdown.

#include "platform/kernel/pnp_manager.h"

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp_internal.h"
#include "platform/kernel/rtl.h"

#include <cstdio>

namespace vsp {

namespace {

// Boot and shutdown wait this long (real time) for the PnP thread before they go on.
constexpr std::chrono::seconds kBootWait{60};
// Both waits are one deadline for a whole batch of requests, not a limit per request; each wait is
// measured against what is left of it.
constexpr std::chrono::seconds kShutdownWait{30};
// How long an unload waits for the driver's deleted devices to be let go of.
constexpr std::chrono::seconds kDeviceFreeWait{1};

// Plug and Play requests must not fail for want of memory: allocation is retried.
constexpr int kIrpAllocationAttempts = 3;

// Reads the driver's device list under the I/O manager's database lock, the same lock
// MarkStackRemoving holds while it marks a stack.
bool HasDevices(DRIVER_OBJECT* driver) {
    std::lock_guard guard(Kernel::Get().Io().DatabaseLock());
    return driver->DeviceObject != nullptr;
}

// Always eight upper-case hex digits after "0x", so 16 bytes hold the ten characters and the
// terminator.
std::string StatusText(NTSTATUS status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// Declared here and defined after PnpRequest::Finish, which it calls.
std::shared_ptr<PnpRequest> FinishedRequest(NTSTATUS status);

} // namespace

// Returns false on timeout. The predicate also covers a Finish that came before the wait, and
// spurious wakeups.
bool PnpRequest::Wait(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(m_lock);
    return m_finished.wait_for(guard, timeout, [this] { return m_done; });
}

bool PnpRequest::Done() const {
    std::lock_guard guard(m_lock);
    return m_done;
}

NTSTATUS PnpRequest::Status() const {
    std::lock_guard guard(m_lock);
    return m_status;
}

// The status and the done flag are set together under the lock; waiters are woken after it is
// released.
void PnpRequest::Finish(NTSTATUS status) {
    {
        std::lock_guard guard(m_lock);
        m_status = status;
        m_done = true;
    }
    m_finished.notify_all();
}

namespace {
std::shared_ptr<PnpRequest> FinishedRequest(NTSTATUS status) {
    auto request = std::make_shared<PnpRequest>();
    request->Finish(status);
    return request;
}
} // namespace

// The thread starts first so jobs can be queued at once. If the root driver cannot be created, the
// thread is stopped and joined before the throw, since a constructor that throws never runs the
// destructor or its Shutdown.
PnpManager::PnpManager() {
    m_thread = HostThread(kSystemStackBytes, [this] { RunThread(); });
    NTSTATUS status =
        Kernel::Get().Io().CreateDriver(u"PnpManager", u"", pnp::RootDriverEntry, &m_rootDriver);
    if (!NT_SUCCESS(status)) {
        {
            std::lock_guard guard(m_queueLock);
            m_stopThread = true;
        }
        m_queueChanged.notify_all();
        m_thread.Join();
        throw BootError("the Plug and Play manager's root driver could not be created (" +
                        StatusText(status) + ")");
    }
}

PnpManager::~PnpManager() {
    Shutdown();
}

// Jobs run one at a time in queue order, with the queue lock released while each runs, so
// QueueWork can add jobs meanwhile. The thread returns only once stopping is asked and the queue
// is empty, so jobs queued before the stop still run.
void PnpManager::RunThread() {
    std::unique_lock guard(m_queueLock);
    for (;;) {
        m_queueChanged.wait(guard, [this] { return m_stopThread || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        NTSTATUS status = job.work();
        // Told before the requester wakes, so that what the hook posts is there when it looks.
        CallChangeHook();
        // A requester never sees STATUS_PENDING: a job that returns it counts as having failed.
        job.request->Finish(status == STATUS_PENDING ? STATUS_UNSUCCESSFUL : status);
        guard.lock();
    }
}

void PnpManager::SetChangeHook(std::function<void()> hook) {
    std::lock_guard guard(m_hookLock);
    m_changeHook = std::move(hook);
}

// The hook runs under m_hookLock, so SetChangeHook waits for a running hook to return.
void PnpManager::CallChangeHook() {
    std::lock_guard guard(m_hookLock);
    if (m_changeHook)
        m_changeHook();
}

// Once stopping has been asked, nothing is queued. The caller gets a request already finished with
// STATUS_INVALID_DEVICE_STATE, whose Wait returns at once.
std::shared_ptr<PnpRequest> PnpManager::QueueWork(std::function<NTSTATUS()> work) {
    auto request = std::make_shared<PnpRequest>();
    {
        std::lock_guard guard(m_queueLock);
        if (m_stopThread)
            return FinishedRequest(STATUS_INVALID_DEVICE_STATE);
        m_queue.push_back({std::move(work), request});
    }
    m_queueChanged.notify_all();
    return request;
}

// Nodes are keyed by upper-cased instance ID, so "root\ports\0000" and "ROOT\PORTS\0000" find one
// node.
std::shared_ptr<PnpManager::DeviceNode>
PnpManager::FindNode(const std::u16string& instanceId) const {
    std::lock_guard guard(m_lock);
    auto found = m_nodes.find(ToUpper(instanceId));
    return found == m_nodes.end() ? nullptr : found->second;
}

// A node is made on first use, provided its registry key exists. The slot is checked again under
// m_lock after the registry read, so two callers racing here get the same node.
std::shared_ptr<PnpManager::DeviceNode> PnpManager::LoadNode(const std::u16string& instanceId) {
    if (auto node = FindNode(instanceId))
        return node;
    Registry::KeyPtr key;
    if (pnp::TheRegistry().OpenPath(pnp::NodeKeyPath(instanceId), key) != RegistryStatus::Success)
        return nullptr;
    std::lock_guard guard(m_lock);
    auto& slot = m_nodes[ToUpper(instanceId)];
    if (!slot) {
        slot = std::make_shared<DeviceNode>();
        slot->instanceId = ToUpper(instanceId);
    }
    return slot;
}

// An unknown instance finishes at once with STATUS_NO_SUCH_DEVICE. The job captures the node's
// shared_ptr, so the node outlives a Delete job that erases it from m_nodes first.
std::shared_ptr<const PnpRequest> PnpManager::Queue(Action action, const std::string& instanceId) {
    std::shared_ptr<DeviceNode> node = LoadNode(Utf16(instanceId));
    if (!node)
        return FinishedRequest(STATUS_NO_SUCH_DEVICE);
    return QueueWork([this, node, action]() -> NTSTATUS {
        switch (action) {
        case Action::Start:
            return StartNode(*node);
        case Action::Stop:
            return StopNode(*node);
        case Action::Remove:
            return RemoveNode(*node, false);
        case Action::SurpriseRemove:
            return RemoveNode(*node, true);
        case Action::Delete:
            return DeleteNode(node);
        }
        return STATUS_INVALID_PARAMETER;
    });
}

// A timeout gives up only the wait; the job stays queued or keeps running.
NTSTATUS PnpManager::Run(Action action, const std::string& instanceId,
                         std::chrono::milliseconds timeout) {
    std::shared_ptr<const PnpRequest> request = Queue(action, instanceId);
    if (!request->Wait(timeout))
        return STATUS_IO_TIMEOUT;
    return request->Status();
}

void PnpManager::SetProblem(DeviceNode& node, ULONG problem, std::string text) {
    std::lock_guard guard(m_lock);
    node.problem = problem;
    node.problemText = std::move(text);
}

// The request goes to the top of the stack above the PDO, which is held by a reference until the
// request completes. The status starts as STATUS_NOT_SUPPORTED, so a request no driver handles
// reports that.
NTSTATUS PnpManager::SendPnp(DeviceNode& node, UCHAR minorFunction) {
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(node.pdo);
    IRP* irp = nullptr;
    // Allocation is retried immediately, up to kIrpAllocationAttempts times, with no pause between
    // attempts.
    for (int attempt = 0; attempt < kIrpAllocationAttempts && irp == nullptr; ++attempt)
        irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        ObDereferenceObject(top);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_PNP;
    stack->MinorFunction = minorFunction;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    NTSTATUS status = io::CallDriverAndWait(top, irp);
    IoFreeIrp(irp);
    ObDereferenceObject(top);
    return status;
}

// Reads the service from the node's key. Creates the PDO on the root driver once; the PDO is kept
// when a later step fails. Then loads or shares the service's driver and calls its AddDevice with
// the PDO.
NTSTATUS PnpManager::BuildStack(DeviceNode& node) {
    Registry::KeyPtr key;
    if (pnp::TheRegistry().OpenPath(pnp::NodeKeyPath(node.instanceId), key) !=
        RegistryStatus::Success)
        return STATUS_NO_SUCH_DEVICE;
    std::u16string service = pnp::ReadString(key, u"Service");
    if (service.empty()) {
        SetProblem(node, CM_PROB_FAILED_INSTALL, "the device has no service");
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (node.pdo == nullptr) {
        DEVICE_OBJECT* pdo = nullptr;
        NTSTATUS status = IoCreateDevice(m_rootDriver, 0, nullptr, FILE_DEVICE_UNKNOWN,
                                         FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &pdo);
        if (!NT_SUCCESS(status))
            return status;
        // The instance ID is set and DO_DEVICE_INITIALIZING cleared before the PDO is stored in
        // the node under m_lock.
        io::ExtensionOf(pdo)->instanceId = node.instanceId;
        pdo->Flags &= ~DO_DEVICE_INITIALIZING;
        std::lock_guard guard(m_lock);
        node.pdo = pdo;
    }
    NTSTATUS status = STATUS_SUCCESS;
    LoadedDriver* driver = LoadDriver(service, node, &status);
    if (driver == nullptr)
        return status;
    DRIVER_ADD_DEVICE* addDevice = driver->object->DriverExtension->AddDevice;
    status = addDevice != nullptr ? addDevice(driver->object, node.pdo) : STATUS_NOT_SUPPORTED;
    if (!NT_SUCCESS(status)) {
        SetProblem(node, CM_PROB_FAILED_ADD,
                   addDevice != nullptr ? "AddDevice failed with " + StatusText(status)
                                        : "the driver has no AddDevice routine");
        // Gives back the count LoadDriver took for this node; the release that reaches zero
        // unloads the driver.
        ReleaseDriver(driver);
        return status;
    }
    std::lock_guard guard(m_lock);
    node.driver = driver;
    return STATUS_SUCCESS;
}

// Starting a started node succeeds without sending anything. A node without a driver gets its
// stack built first.
NTSTATUS PnpManager::StartNode(DeviceNode& node) {
    if (node.state == DeviceNodeState::Started)
        return STATUS_SUCCESS;
    if (node.driver == nullptr) {
        NTSTATUS status = BuildStack(node);
        if (!NT_SUCCESS(status))
            return status;
    }
    // A failed start clears the stack through TearDownStack before the problem is set, so the next
    // start builds the stack anew.
    NTSTATUS status = SendPnp(node, IRP_MN_START_DEVICE);
    if (!NT_SUCCESS(status)) {
        // As on the platform, a device that failed to start loses its stack.
        TearDownStack(node);
        SetProblem(node, CM_PROB_FAILED_START,
                   "the start request failed with " + StatusText(status));
        return status;
    }
    std::lock_guard guard(m_lock);
    node.state = DeviceNodeState::Started;
    node.problem = CM_PROB_NONE;
    node.problemText.clear();
    return STATUS_SUCCESS;
}

// Stopping is two-phase. A refused query gets a cancel and leaves the node Started; the stop
// request's own status is not checked.
NTSTATUS PnpManager::StopNode(DeviceNode& node) {
    if (node.state != DeviceNodeState::Started)
        return STATUS_INVALID_DEVICE_STATE;
    NTSTATUS status = SendPnp(node, IRP_MN_QUERY_STOP_DEVICE);
    if (!NT_SUCCESS(status)) {
        SendPnp(node, IRP_MN_CANCEL_STOP_DEVICE);
        return status;
    }
    SendPnp(node, IRP_MN_STOP_DEVICE);
    std::lock_guard guard(m_lock);
    node.state = DeviceNodeState::Stopped;
    return STATUS_SUCCESS;
}

// Marks every device from the PDO up through AttachedDevice. It then waits on OpensEnded until no
// device of the stack has an open under way; the wait releases the database lock while blocked.
void PnpManager::MarkStackRemoving(DeviceNode& node) {
    IoManager& io = Kernel::Get().Io();
    std::unique_lock guard(io.DatabaseLock());
    for (DEVICE_OBJECT* device = node.pdo; device != nullptr; device = device->AttachedDevice)
        io::ExtensionOf(device)->removePending = true;
    // Later opens are refused; an open that passed before the mark may still be carrying its
    // create down the stack, and the remove request must not overtake it.
    io.OpensEnded().wait(guard, [&] {
        for (DEVICE_OBJECT* device = node.pdo; device != nullptr; device = device->AttachedDevice)
            if (io::ExtensionOf(device)->opensUnderWay != 0)
                return false;
        return true;
    });
}

// The remove request goes only to a stack a driver built. The node's fields are cleared under
// m_lock before the PDO is deleted and the driver released, so the node no longer points at the
// PDO by then.
void PnpManager::TearDownStack(DeviceNode& node) {
    LoadedDriver* driver = node.driver;
    if (driver != nullptr) {
        MarkStackRemoving(node);
        SendPnp(node, IRP_MN_REMOVE_DEVICE);
    }
    DisableInterfacesOf(node.instanceId);
    DEVICE_OBJECT* pdo = nullptr;
    {
        std::lock_guard guard(m_lock);
        node.driver = nullptr;
        node.state = DeviceNodeState::NotStarted;
        pdo = node.pdo;
        node.pdo = nullptr;
    }
    if (pdo != nullptr)
        IoDeleteDevice(pdo);
    if (driver != nullptr)
        ReleaseDriver(driver);
}

// A surprise removal cannot be refused. An orderly one is refused by a failed query, which gets a
// cancel and leaves the stack as it was. A node without a driver is torn down with no request
// sent.
NTSTATUS PnpManager::RemoveNode(DeviceNode& node, bool surprise) {
    if (node.driver != nullptr) {
        if (surprise) {
            SendPnp(node, IRP_MN_SURPRISE_REMOVAL);
        } else {
            NTSTATUS status = SendPnp(node, IRP_MN_QUERY_REMOVE_DEVICE);
            if (!NT_SUCCESS(status)) {
                SendPnp(node, IRP_MN_CANCEL_REMOVE_DEVICE);
                return status;
            }
        }
    }
    TearDownStack(node);
    SetProblem(node, CM_PROB_NONE, {});
    return STATUS_SUCCESS;
}

// The node is removed before its keys go, and a refused removal keeps both. The software key under
// Control\Class, named by the node's Driver value, is deleted with the node's own key.
NTSTATUS PnpManager::DeleteNode(const std::shared_ptr<DeviceNode>& node) {
    NTSTATUS status = RemoveNode(*node, false);
    if (!NT_SUCCESS(status))
        return status;
    Registry& registry = pnp::TheRegistry();
    Registry::KeyPtr key;
    if (registry.OpenPath(pnp::NodeKeyPath(node->instanceId), key) == RegistryStatus::Success) {
        std::u16string driverKey = pnp::ReadString(key, u"Driver");
        Registry::KeyPtr softwareKey;
        if (!driverKey.empty() &&
            registry.OpenPath(std::u16string(pnp::kControlSet) + u"\\Control\\Class\\" + driverKey,
                              softwareKey) == RegistryStatus::Success)
            registry.DeleteTree(softwareKey);
        registry.DeleteTree(key);
    }
    ForgetInterfacesOf(node->instanceId);
    std::lock_guard guard(m_lock);
    // The caller's shared_ptr keeps the node alive until this job returns, even after it leaves
    // the maps.
    m_nodes.erase(ToUpper(node->instanceId));
    m_phantoms.erase(ToUpper(node->instanceId));
    return STATUS_SUCCESS;
}

// Drivers are shared by service name, without regard to case. Each node using a driver adds one to
// its count, and ReleaseDriver takes it back.
PnpManager::LoadedDriver* PnpManager::LoadDriver(const std::u16string& service, DeviceNode& node,
                                                 NTSTATUS* status) {
    {
        std::lock_guard guard(m_lock);
        for (auto& loaded : m_drivers) {
            if (EqualsIgnoringCase(loaded->service, service)) {
                loaded->nodes++;
                return loaded.get();
            }
        }
    }
    // Loads run as jobs on the PnP thread, one at a time, so no second load of the same service
    // comes between the search above and the push below.
    Registry::KeyPtr key;
    if (pnp::TheRegistry().OpenPath(pnp::ServiceKeyPath(service), key) != RegistryStatus::Success) {
        SetProblem(node, CM_PROB_FAILED_INSTALL,
                   "the service " + Utf8(service) + " is not installed");
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    std::u16string imagePath = pnp::ReadString(key, u"ImagePath");
    // With no ImagePath, the service name gives the file: service "Serial" loads "Serial.sys".
    if (imagePath.empty())
        imagePath = service + u".sys";
    std::string error;
    std::unique_ptr<DriverImage> image = DriverImage::Load(imagePath, &error);
    if (!image) {
        SetProblem(node, CM_PROB_DRIVER_FAILED_LOAD, error);
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    DRIVER_OBJECT* object = nullptr;
    *status = Kernel::Get().Io().CreateDriver(service, pnp::ServiceKeyPath(service), image->Entry(),
                                              &object);
    if (!NT_SUCCESS(*status)) {
        SetProblem(node, CM_PROB_FAILED_DRIVER_ENTRY,
                   "DriverEntry failed with " + StatusText(*status));
        return nullptr;
    }
    auto loaded = std::make_unique<LoadedDriver>();
    loaded->service = service;
    loaded->object = object;
    loaded->image = std::move(image);
    loaded->nodes = 1;
    std::lock_guard guard(m_lock);
    m_drivers.push_back(std::move(loaded));
    return m_drivers.back().get();
}

// Empty names, names with a backslash and names of 200 characters or more are refused before
// anything is queued. The load itself runs on the PnP thread like the Plug and Play loads.
NTSTATUS PnpManager::StartLegacyDriver(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos || name.size() >= 200)
        return STATUS_OBJECT_NAME_INVALID;
    const std::u16string service = Utf16(name);
    std::shared_ptr<PnpRequest> request = QueueWork([this, service] {
        if (IsDriverLoaded(Utf8(service)))
            return STATUS_IMAGE_ALREADY_LOADED;
        Registry::KeyPtr key;
        if (pnp::TheRegistry().OpenPath(pnp::ServiceKeyPath(service), key) != RegistryStatus::Success)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        std::u16string imagePath = pnp::ReadString(key, u"ImagePath");
        if (imagePath.empty())
            imagePath = service + u".sys";
        std::string error;
        std::unique_ptr<DriverImage> image = DriverImage::Load(imagePath, &error);
        if (!image)
            return STATUS_OBJECT_NAME_NOT_FOUND;
        DRIVER_OBJECT* object = nullptr;
        NTSTATUS status = Kernel::Get().Io().CreateDriver(service, pnp::ServiceKeyPath(service),
                                                          image->Entry(), &object);
        if (!NT_SUCCESS(status))
            return status;
        auto loaded = std::make_unique<LoadedDriver>();
        loaded->service = service;
        loaded->object = object;
        loaded->image = std::move(image);
        loaded->nodes = 1; // no node releases it: it goes at shutdown
        std::lock_guard guard(m_lock);
        m_drivers.push_back(std::move(loaded));
        return STATUS_SUCCESS;
    });
    // On STATUS_IO_TIMEOUT the job may still run to the end and load the driver afterwards.
    if (!request->Wait(kDefaultTimeout))
        return STATUS_IO_TIMEOUT;
    return request->Status();
}

bool PnpManager::IsDriverLoaded(const std::string& name) const {
    const std::u16string service = Utf16(name);
    std::lock_guard guard(m_lock);
    for (const auto& loaded : m_drivers)
        if (EqualsIgnoringCase(loaded->service, service))
            return true;
    return false;
}

// Drops one node's hold on the driver. It is unloaded only when the count reaches zero and
// shutdown is not under way, since Shutdown unloads every remaining driver itself.
void PnpManager::ReleaseDriver(LoadedDriver* driver) {
    {
        std::lock_guard guard(m_lock);
        if (--driver->nodes > 0 || m_shuttingDown)
            return;
    }
    // m_lock is not held while the driver's unload routine runs.
    bool clean = UnloadDriver(*driver, true);
    std::lock_guard guard(m_lock);
    for (auto it = m_drivers.begin(); it != m_drivers.end(); ++it) {
        if (it->get() == driver) {
            // A driver that left devices keeps its code mapped: they still point into it.
            if (!clean)
                (void)(*it)->image.release();
            m_drivers.erase(it);
            break;
        }
    }
}

// Returns whether the driver has no devices left after its unload. With imageGoesWithObject, the
// image moves into the driver object's record and is closed when that object is freed. Otherwise
// the caller keeps the image.
bool PnpManager::UnloadDriver(LoadedDriver& driver, bool imageGoesWithObject) {
    DRIVER_OBJECT* object = driver.object;
    // The object outlives the unload call for the check below.
    ObReferenceObject(object);
    IoManager& io = Kernel::Get().Io();
    // A device the remove request deleted may still be carrying the last request of a file
    // that was open on it (its close, on the application's thread), in the driver's code: the
    // unload waits a bounded time for such devices to be freed, and their driver's image is
    // closed only with the driver object, which goes after its last device.
    if (!HasDevices(object))
        io.WaitForDevicesFreed(object, kDeviceFreeWait);
    io.UnloadDriver(object);
    bool clean = !HasDevices(object);
    if (!clean) {
        std::lock_guard guard(m_lock);
        m_leftOver.push_back("driver " + Utf8(driver.service) + " left devices behind at unload");
    } else if (imageGoesWithObject) {
        io::RecordOf(object)->image = std::move(driver.image);
    }
    ObDereferenceObject(object);
    driver.object = nullptr;
    return clean;
}

// Queues a start for every node under Enum\Root\<enumerator>\<instance> that names a service and
// passes the filter; an empty filter takes all nodes. It then waits on them against one deadline.
// Late starts are recorded in m_leftOver, not cancelled.
void PnpManager::StartRootDevices(const RootDeviceFilter& chosen) {
    Registry& registry = pnp::TheRegistry();
    Registry::KeyPtr root;
    if (registry.OpenPath(std::u16string(pnp::kControlSet) + u"\\Enum\\Root", root) !=
        RegistryStatus::Success)
        return;
    std::vector<std::shared_ptr<const PnpRequest>> requests;
    std::vector<std::string> names;
    for (const std::u16string& enumerator : registry.SubkeyNames(root)) {
        Registry::KeyPtr enumeratorKey;
        if (registry.OpenKey(root, enumerator, enumeratorKey) != RegistryStatus::Success)
            continue;
        for (const std::u16string& instance : registry.SubkeyNames(enumeratorKey)) {
            Registry::KeyPtr nodeKey;
            if (registry.OpenKey(enumeratorKey, instance, nodeKey) != RegistryStatus::Success ||
                pnp::ReadString(nodeKey, u"Service").empty() || (chosen && !chosen(nodeKey)))
                continue;
            // Enumerator PORTS and instance 0000 give "ROOT\PORTS\0000".
            std::string id = Utf8(u"ROOT\\" + enumerator + u"\\" + instance);
            requests.push_back(Queue(Action::Start, id));
            names.push_back(id);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + kBootWait;
    for (size_t i = 0; i < requests.size(); ++i) {
        // Each wait gets what is left of kBootWait, clamped at zero. Once the deadline has passed,
        // the remaining waits only check whether their request is done.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!requests[i]->Wait(std::max(left, std::chrono::milliseconds(0)))) {
            std::lock_guard guard(m_lock);
            m_leftOver.push_back("device " + names[i] + " did not finish starting at boot");
        }
    }
}

// Runs once. m_shuttingDown also keeps ReleaseDriver from unloading drivers while the stacks come
// down.
void PnpManager::Shutdown() {
    std::vector<std::shared_ptr<DeviceNode>> nodes;
    {
        std::lock_guard guard(m_lock);
        if (m_shuttingDown)
            return;
        m_shuttingDown = true;
        for (auto& [key, node] : m_nodes)
            nodes.push_back(node);
    }
    // Every device goes; a shutdown cannot be refused, so no query is sent.
    std::vector<std::shared_ptr<PnpRequest>> removals;
    // Each node gets a TearDownStack job, queued behind any jobs already waiting.
    for (auto& node : nodes)
        removals.push_back(QueueWork([this, node] {
            TearDownStack(*node);
            return STATUS_SUCCESS;
        }));
    auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    bool finished = true;
    for (size_t i = 0; i < removals.size(); ++i) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!removals[i]->Wait(std::max(left, std::chrono::milliseconds(0)))) {
            finished = false;
            std::lock_guard guard(m_lock);
            m_leftOver.push_back("device " + Utf8(nodes[i]->instanceId) +
                                 " was still being removed at shutdown");
        }
    }
    {
        std::lock_guard guard(m_queueLock);
        m_stopThread = true;
    }
    m_queueChanged.notify_all();
    if (!finished) {
        // The thread is stuck in a driver; nothing of the drivers may be unloaded under it.
        m_thread.Detach();
        return;
    }
    // The join returns only after every job queued before the stop has run.
    m_thread.Join();

    std::vector<std::unique_ptr<LoadedDriver>> drivers;
    {
        std::lock_guard guard(m_lock);
        drivers.swap(m_drivers);
    }
    // Drivers are unloaded newest first. A driver that left devices has its image released from
    // the unique_ptr, so the image is never closed.
    for (auto it = drivers.rbegin(); it != drivers.rend(); ++it)
        if (!UnloadDriver(**it, false))
            (void)(*it)->image.release();
    // Images still held are closed only after every driver has been unloaded, again newest first.
    for (auto it = drivers.rbegin(); it != drivers.rend(); ++it)
        (*it)->image.reset();
    // The root driver goes last, after the teardown jobs deleted the PDOs it owned.
    if (m_rootDriver != nullptr) {
        Kernel::Get().Io().UnloadDriver(m_rootDriver);
        m_rootDriver = nullptr;
    }
}

// Returns a copy, so the report stays readable after the lock is let go.
std::vector<std::string> PnpManager::LeftOver() const {
    std::lock_guard guard(m_lock);
    return m_leftOver;
}

} // namespace vsp
