#pragma once
// The emulated Windows computer: one per process. It owns the clock, the pool, the object
// manager and namespace, the registry, the DPC and timer threads, the I/O and Plug and Play
// managers. Platform calls reach it through Machine::Current().
//
// Boot: lock the state folder, load the registry, start the kernel threads, start the
// root-enumerated devices the registry lists. Shutdown: remove devices, unload drivers, stop
// the threads, save the registry atomically, report what the pool still holds.

#include "platform/kernel/pool.h"
#include "platform/net/policy.h"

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
class StateFolderLock;
class HostSerialPorts;
class DiskFileSystem;
namespace tdi {
class Transport;
}

enum class PlatformKind { WindowsNT4 = 0, Windows2000 = 1, Windows95 = 2, Windows98Me = 3 };

struct MachineOptions {
    // Holds the registry file and the Windows folder. Required.
    std::filesystem::path stateFolder;
    PlatformKind platform = PlatformKind::Windows2000;
    // Machine time runs this many times faster than real time.
    double clockScale = 1.0;
    // Where driver images and other modules are looked for; empty: the folder of the running
    // program, then $VSPBOX_MODULE_PATH.
    std::vector<std::filesystem::path> modulePath;
    // Start the root-enumerated devices the registry lists.
    bool startDevices = true;
    // Which destinations the machine's sockets may reach (loopback mode by default).
    net::Policy network;
    // The standard serial ports and the host devices behind them: "COM1" -> "/dev/ttyS0", or a
    // pseudo-terminal such as an emulated device server's serial side.
    std::map<std::string, std::string> hostSerialPorts;
};

class BootError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ShutdownReport {
    std::vector<PoolLeak> leaks;
    std::vector<std::string> problems; // anything else left behind (handles, objects, devices)
    bool Clean() const { return leaks.empty() && problems.empty(); }
    std::string Describe() const;
};

class Machine {
public:
    // Boots; throws BootError with a message that names the cause (a locked state folder, a
    // malformed registry file with its line).
    explicit Machine(MachineOptions options);
    // Shuts down when Shutdown() was not called.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    ShutdownReport Shutdown();

    // The running machine, or null.
    static Machine* Current();
    // The running machine; a kernel assertion when none runs.
    static Machine& Get();

    const MachineOptions& Options() const { return m_options; }
    PlatformKind Platform() const { return m_options.platform; }
    std::filesystem::path RegistryFile() const;
    std::filesystem::path WindowsFolder() const;

    Clock& GetClock() { return *m_clock; }
    Pool& GetPool() { return *m_pool; }
    ObjectManager& Objects() { return *m_objects; }
    ObjectNamespace& Namespace() { return *m_namespace; }
    Registry& GetRegistry() { return *m_registry; }
    DpcQueue& Dpcs() { return *m_dpcs; }
    TimerQueue& Timers() { return *m_timers; }
    IoManager& Io() { return *m_io; }
    // The network policy; changed only while no socket of the machine sends (tests set the
    // broadcast targets before they start the system's sockets).
    net::Policy& Network() { return m_options.network; }
    PnpManager& Pnp() { return *m_pnp; }
    // The TCP/IP transport (\Device\Tcp, \Device\Udp) and its binding notifications.
    tdi::Transport& Tdi() { return *m_tdi; }

private:
    // Stops the kernel threads and destroys the components, newest first; the machine is no
    // longer current afterwards.
    void ReleaseComponents();

    MachineOptions m_options;
    bool m_shutDown = false;
    std::unique_ptr<StateFolderLock> m_lock;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Pool> m_pool;
    std::unique_ptr<ObjectManager> m_objects;
    std::unique_ptr<ObjectNamespace> m_namespace;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<DpcQueue> m_dpcs;
    std::unique_ptr<TimerQueue> m_timers;
    std::unique_ptr<IoManager> m_io;
    std::unique_ptr<DiskFileSystem> m_disks;
    std::unique_ptr<tdi::Transport> m_tdi;
    std::unique_ptr<PnpManager> m_pnp;
    std::unique_ptr<HostSerialPorts> m_hostSerial;
};

} // namespace vsp
