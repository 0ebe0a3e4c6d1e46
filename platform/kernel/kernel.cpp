/*
 * Keeps the process's one current kernel in an atomic pointer that the constructor claims and
 * Release clears, so that Get() can find it from any kernel call. The constructor builds its parts
 * in a fixed order, and Release resets those parts in reverse order. The machine calls
 * StartDevices, then StopDevices, StopIo and StopThreads. Release checks the timer and DPC queues
 * before stopping them, so it also runs after a failed construction.
 */
#include "platform/kernel/kernel.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/host_serial.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/pnp_manager.h"
#include "platform/kernel/scheduler.h"
#include "platform/kernel/thread_object.h"
#include "platform/kernel/zw_file.h"
#include "platform/registry/registry.h"

#include <atomic>

namespace vsp {

namespace {
// This pointer is null while no kernel runs; Current() returns it as it is, and Get() asserts on
// null.
std::atomic<Kernel*> g_current{nullptr};
} // namespace

Kernel::Kernel(KernelOptions options, Registry& registry)
    : m_options(std::move(options)), m_registry(registry) {
    // The exchange claims the slot only when it is empty, so a second kernel fails the assertion
    // and the first one stays current.
    Kernel* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        KernelAssertFailed("a second kernel in one process", __FILE__, __LINE__);
    try {
        // The parts below reach each other through Get() while they are built.
        m_clock = std::make_unique<Clock>(m_options.clockScale);
        m_pool = std::make_unique<Pool>();
        m_objects = std::make_unique<ObjectManager>();
        m_namespace = std::make_unique<ObjectNamespace>();
        m_dpcs = std::make_unique<DpcQueue>();
        m_timers = std::make_unique<TimerQueue>();
        m_io = std::make_unique<IoManager>();
        m_disks = std::make_unique<DiskFileSystem>();
    } catch (...) {
        Release();
        throw;
    }
}

Kernel::~Kernel() {
    Release();
}

void Kernel::StartDevices(bool startRootDevices) {
    // m_pnp exists only from here on, so Pnp() must not be called before StartDevices.
    m_pnp = std::make_unique<PnpManager>();
    // The standard serial ports exist before the devices that may stand in for them.
    m_hostSerial = std::make_unique<HostSerialPorts>(m_options.hostSerialPorts);
    if (startRootDevices)
        m_pnp->StartRootDevices();
}

void Kernel::StopDevices(std::vector<std::string>& problems) {
    if (m_pnp) {
        m_pnp->Shutdown();
        for (std::string& left : m_pnp->LeftOver())
            problems.push_back(std::move(left));
    }
    m_hostSerial.reset();
}

void Kernel::StopIo() {
    if (m_io)
        m_io->Shutdown();
}

void Kernel::StopThreads(std::vector<std::string>& problems) {
    m_disks.reset();
    for (std::string& running : StopSystemThreads())
        problems.push_back(std::move(running));
    m_timers->Stop();
    m_dpcs->Stop();
}

std::vector<std::string> Kernel::LiveObjects() const {
    return m_objects->LiveObjects();
}

void Kernel::FlushRegistry() {
    m_registry.Save(m_options.registryFile);
}

// The timer and DPC threads are stopped before their queues are freed. g_current is cleared last,
// so parts being destroyed can still reach Get().
void Kernel::Release() {
    m_pnp.reset();
    m_hostSerial.reset();
    StopIo();
    m_disks.reset();
    m_io.reset();
    if (m_timers)
        m_timers->Stop();
    if (m_dpcs)
        m_dpcs->Stop();
    m_timers.reset();
    m_dpcs.reset();
    m_namespace.reset();
    m_objects.reset();
    m_pool.reset();
    m_clock.reset();
    g_current = nullptr;
}

Kernel* Kernel::Current() {
    return g_current.load();
}

Kernel& Kernel::Get() {
    Kernel* kernel = g_current.load();
    if (kernel == nullptr)
        KernelAssertFailed("platform call without a running machine", __FILE__, __LINE__);
    return *kernel;
}

} // namespace vsp
