#include "platform/machine/machine.h"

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
#include "platform/tdi/transport.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/window_post.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace vsp {

namespace {
std::atomic<Machine*> g_current{nullptr};
constexpr const char* kLockFileName = "machine.lock";
constexpr const char* kRegistryFileName = "registry.reg";
constexpr const char* kWindowsFolderName = "Windows";
} // namespace

// Holds an exclusive lock on the state folder for as long as the machine runs, so that two
// machines never write the same registry. The lock file names the holder's process.
class StateFolderLock {
public:
    explicit StateFolderLock(const std::filesystem::path& folder) {
        std::filesystem::path file = folder / kLockFileName;
        m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw BootError("cannot open " + file.string() + ": " + std::strerror(errno));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            std::string holder = ReadHolder();
            ::close(m_fd);
            throw BootError("the state folder " + folder.string() +
                            " is in use by another machine" +
                            (holder.empty() ? std::string() : " (process " + holder + ")"));
        }
        std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(m_fd, 0) == 0)
            (void)::pwrite(m_fd, pid.data(), pid.size(), 0);
    }
    ~StateFolderLock() {
        (void)::ftruncate(m_fd, 0);
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

private:
    std::string ReadHolder() const {
        char buffer[32] = {};
        ssize_t n = ::pread(m_fd, buffer, sizeof buffer - 1, 0);
        std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    int m_fd = -1;
};

std::string ShutdownReport::Describe() const {
    std::ostringstream out;
    for (const PoolLeak& leak : leaks)
        out << "pool tag '" << leak.tagText << "': " << leak.blocks << " block(s), " << leak.bytes
            << " byte(s) not freed\n";
    for (const std::string& problem : problems)
        out << problem << "\n";
    return out.str();
}

Machine::Machine(MachineOptions options) : m_options(std::move(options)) {
    if (m_options.stateFolder.empty())
        throw BootError("no state folder given");
    Machine* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        throw BootError("a machine is already running in this process");
    try {
        std::error_code error;
        std::filesystem::create_directories(m_options.stateFolder, error);
        if (error)
            throw BootError("cannot create the state folder " + m_options.stateFolder.string() +
                            ": " + error.message());
        m_lock = std::make_unique<StateFolderLock>(m_options.stateFolder);
        std::filesystem::create_directories(WindowsFolder(), error);

        m_clock = std::make_unique<Clock>(m_options.clockScale);
        m_pool = std::make_unique<Pool>();
        m_objects = std::make_unique<ObjectManager>();
        m_registry = std::make_unique<Registry>();
        try {
            m_registry->Load(RegistryFile());
        } catch (const RegistryFileError& e) {
            throw BootError(e.what());
        }
        m_namespace = std::make_unique<ObjectNamespace>();
        m_dpcs = std::make_unique<DpcQueue>();
        m_timers = std::make_unique<TimerQueue>();
        m_io = std::make_unique<IoManager>();
        m_disks = std::make_unique<DiskFileSystem>();
        m_tdi = std::make_unique<tdi::Transport>();
        // Socket notifications reach the applets' windows through the user-interface layer.
        SetWindowPoster(&PostMessageA);
        m_pnp = std::make_unique<PnpManager>();
        // The standard serial ports exist before the devices that may stand in for them.
        m_hostSerial = std::make_unique<HostSerialPorts>(m_options.hostSerialPorts);
        if (m_options.startDevices)
            m_pnp->StartRootDevices();
        // Drivers loaded with the root devices have registered for it by now; later ones hear
        // it when they register.
        m_tdi->ReportProviderReady();
    } catch (...) {
        // Tear down what was built, newest first, without saving anything.
        ReleaseComponents();
        throw;
    }
}

Machine::~Machine() {
    if (!m_shutDown)
        Shutdown();
}

ShutdownReport Machine::Shutdown() {
    ShutdownReport report;
    if (m_shutDown)
        return report;
    m_pnp->Shutdown();
    for (std::string& left : m_pnp->LeftOver())
        report.problems.push_back(std::move(left));
    m_hostSerial.reset();
    // No indication runs once the drivers are gone; closes still deferred reach the transport
    // before it goes.
    m_tdi->Stop();
    m_io->Shutdown();
    m_tdi.reset();
    m_disks.reset();
    for (std::string& running : StopSystemThreads())
        report.problems.push_back(std::move(running));
    m_timers->Stop();
    m_dpcs->Stop();
    try {
        m_registry->Save(RegistryFile());
    } catch (const std::exception& e) {
        report.problems.push_back(std::string("registry not saved: ") + e.what());
    }
    report.leaks = m_pool->Leaks();
    for (std::string& live : m_objects->LiveObjects())
        report.problems.push_back(std::move(live));
    ReleaseComponents();
    return report;
}

void Machine::ReleaseComponents() {
    SetWindowPoster(nullptr);
    m_pnp.reset();
    m_hostSerial.reset();
    if (m_tdi)
        m_tdi->Stop();
    if (m_io)
        m_io->Shutdown();
    m_tdi.reset();
    m_disks.reset();
    m_io.reset();
    if (m_timers)
        m_timers->Stop();
    if (m_dpcs)
        m_dpcs->Stop();
    m_timers.reset();
    m_dpcs.reset();
    m_namespace.reset();
    m_registry.reset();
    m_objects.reset();
    m_pool.reset();
    m_clock.reset();
    m_lock.reset();
    g_current = nullptr;
    m_shutDown = true;
}

Machine* Machine::Current() { return g_current.load(); }

Machine& Machine::Get() {
    Machine* machine = g_current.load();
    if (machine == nullptr)
        KernelAssertFailed("platform call without a running machine", __FILE__, __LINE__);
    return *machine;
}

std::filesystem::path Machine::RegistryFile() const {
    return m_options.stateFolder / kRegistryFileName;
}

std::filesystem::path Machine::WindowsFolder() const {
    return m_options.stateFolder / kWindowsFolderName;
}

} // namespace vsp
