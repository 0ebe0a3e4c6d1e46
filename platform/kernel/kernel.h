#pragma once
// The kernel of one machine: its clock, pool, object manager and namespace, DPC and timer
// threads, the I/O and Plug and Play managers, the disk and the standard serial ports. The
// machine (platform/machine) builds it over the registry it loaded and drives its start and
// stop; kernel calls reach it through Kernel::Get().

#include "platform/kernel/pool.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsp {

class Clock;
class ObjectManager;
class ObjectNamespace;
class Registry;
class DpcQueue;
class TimerQueue;
class IoManager;
class PnpManager;
class HostSerialPorts;
class DiskFileSystem;

// What the machine boots as; user-mode version queries answer it. NT 3.51 stands for a version
// older than the system supports.
enum class PlatformKind {
    WindowsNT4 = 0,
    Windows2000 = 1, // Windows 2000 and XP (the machine answers as XP)
    Windows95 = 2,
    Windows98Me = 3,
    WindowsNT351 = 4,
};

// A part of the machine could not start; the message names the cause.
class BootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KernelOptions {
    PlatformKind platform = PlatformKind::Windows2000;
    // Machine time runs this many times faster than real time.
    double clockScale = 1.0;
    // Drive X: is the folder X below it.
    std::filesystem::path drivesFolder;
    // \SystemRoot: INI files, the event log.
    std::filesystem::path windowsFolder;
    // Where the registry persists; a flush writes it.
    std::filesystem::path registryFile;
    // Where driver images and other modules are looked for; empty: the folder of the running
    // program, then $VSPBOX_MODULE_PATH.
    std::vector<std::filesystem::path> modulePath;
    // The standard serial ports and the host devices behind them ("COM1" -> "/dev/ttyS0").
    std::map<std::string, std::string> hostSerialPorts;
    // Where this computer's named objects (shared memory, mutexes) live as files, for every
    // program of it; empty: the session folder itself.
    std::filesystem::path namedObjectsFolder;
};

class Kernel {
public:
    // Builds the kernel up to its I/O manager and disk and makes it current. The registry
    // outlives the kernel.
    Kernel(KernelOptions options, Registry& registry);
    // Stops what still runs and releases everything, newest first; no kernel is current
    // afterwards.
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // The running kernel, or null.
    static Kernel* Current();
    // The running kernel; a kernel assertion when none runs.
    static Kernel& Get();

    // The start and stop steps, called by the machine in its order around the transports.
    // Starts Plug and Play and the standard serial ports, and with `startRootDevices` the
    // root-enumerated devices the registry lists.
    void StartDevices(bool startRootDevices);
    // Removes the devices and unloads their drivers; what is left behind goes to `problems`.
    void StopDevices(std::vector<std::string>& problems);
    // Runs the I/O manager's deferred work (closes still on their way) to its end.
    void StopIo();
    // Stops the disk, then waits for the system threads and stops the timer and DPC threads;
    // threads still running go to `problems`.
    void StopThreads(std::vector<std::string>& problems);
    // What the stopped kernel still holds: objects, one line each.
    std::vector<std::string> LiveObjects() const;
    // Writes the registry to its file now (ZwFlushKey, RegFlushKey); throws what the write
    // throws.
    void FlushRegistry();

    const KernelOptions& Options() const { return m_options; }
    PlatformKind Platform() const { return m_options.platform; }
    const std::filesystem::path& WindowsFolder() const { return m_options.windowsFolder; }

    Clock& GetClock() { return *m_clock; }
    Pool& GetPool() { return *m_pool; }
    ObjectManager& Objects() { return *m_objects; }
    ObjectNamespace& Namespace() { return *m_namespace; }
    Registry& GetRegistry() { return m_registry; }
    DpcQueue& Dpcs() { return *m_dpcs; }
    TimerQueue& Timers() { return *m_timers; }
    IoManager& Io() { return *m_io; }
    PnpManager& Pnp() { return *m_pnp; }
    // The standard serial ports, while the devices run; null otherwise.
    HostSerialPorts* HostSerial() { return m_hostSerial.get(); }

private:
    void Release();

    KernelOptions m_options;
    Registry& m_registry;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Pool> m_pool;
    std::unique_ptr<ObjectManager> m_objects;
    std::unique_ptr<ObjectNamespace> m_namespace;
    std::unique_ptr<DpcQueue> m_dpcs;
    std::unique_ptr<TimerQueue> m_timers;
    std::unique_ptr<IoManager> m_io;
    std::unique_ptr<DiskFileSystem> m_disks;
    std::unique_ptr<PnpManager> m_pnp;
    std::unique_ptr<HostSerialPorts> m_hostSerial;
};

} // namespace vsp
