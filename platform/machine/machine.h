#pragma once
// The emulated Windows computer: one per process, and the one place that assembles the
// platform's layers. It owns the state folder's lock, the registry, the kernel (clock, pool,
// objects, DPC and timer threads, I/O and Plug and Play managers), the TCP/IP transport and the
// network policy. Tests and the host program boot it; platform calls reach its parts through
// their own layers (Kernel::Get(), the transport).
//
// Boot: lock the state folder, load the registry, start the kernel and the transport, on the
// 9x kinds the VMM, start the root-enumerated devices the registry lists, report the TCP/IP
// binding. Shutdown: unload the virtual devices (9x), remove devices, unload drivers, stop the
// threads, save the registry atomically, report what the pool still holds.
//
// A state folder belongs to the kind of system that first booted in it (the file
// "machine.kind" holds its name): booting it as another kind is refused, since the drivers
// and settings of one kind mean nothing to the other.

#include "platform/kernel/kernel.h"
#include "platform/net/policy.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vsp {

class StateFolderLock;
namespace tdi {
class Transport;
}
namespace vmm {
class Vmm;
}

// Whether a kind is one of Windows 95, 98 and Me, which run the 9x half of the machine.
bool IsWindows9x(PlatformKind kind);
// The kind's name as a state folder records it and `vspbox --os` takes it ("2000", "98").
const char* PlatformKindName(PlatformKind kind);
// The kind a state folder was first booted as; none for a new folder.
std::optional<PlatformKind> RecordedPlatformKind(const std::filesystem::path& stateFolder);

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
    // In loopback mode, bind the machine's sockets to a loopback address of its own, kept in
    // the state folder (own_address.h), as the programs do so that two computers running at
    // once never collide; off, they bind where they ask (a test's machine, whose peers reach it
    // at 127.0.0.1).
    bool ownLoopbackAddress = false;
    // The standard serial ports and the host devices behind them: "COM1" -> "/dev/ttyS0", or a
    // pseudo-terminal such as an emulated device server's serial side.
    std::map<std::string, std::string> hostSerialPorts;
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

    Kernel& GetKernel() { return *m_kernel; }
    Clock& GetClock() { return m_kernel->GetClock(); }
    Pool& GetPool() { return m_kernel->GetPool(); }
    ObjectManager& Objects() { return m_kernel->Objects(); }
    ObjectNamespace& Namespace() { return m_kernel->Namespace(); }
    Registry& GetRegistry() { return *m_registry; }
    DpcQueue& Dpcs() { return m_kernel->Dpcs(); }
    TimerQueue& Timers() { return m_kernel->Timers(); }
    IoManager& Io() { return m_kernel->Io(); }
    PnpManager& Pnp() { return m_kernel->Pnp(); }
    // The network policy; changed only while no socket of the machine sends (tests set the
    // broadcast targets before they start the system's sockets).
    net::Policy& Network() { return m_options.network; }
    // The TCP/IP transport (\Device\Tcp, \Device\Udp) and its binding notifications.
    tdi::Transport& Tdi() { return *m_tdi; }
    // The 9x half (VMM and its virtual devices); null on the NT kinds.
    vmm::Vmm* Vmm() { return m_vmm.get(); }

private:
    // Stops the devices, the transport and the kernel's threads, in the order they depend on
    // each other; what is left behind goes to `problems`. Stopping twice does nothing more.
    void Stop(std::vector<std::string>& problems);
    // Stops what still runs and destroys the components, newest first, without saving
    // anything; the machine is no longer current afterwards.
    void ReleaseComponents();

    MachineOptions m_options;
    bool m_shutDown = false;
    std::unique_ptr<StateFolderLock> m_lock;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<Kernel> m_kernel;
    std::unique_ptr<tdi::Transport> m_tdi;
    std::unique_ptr<vmm::Vmm> m_vmm;
};

// The state folder of the programs that boot a machine when none is given: $VSPBOX_STATE, else
// $XDG_STATE_HOME/vspbox, else ~/.local/state/vspbox.
std::filesystem::path DefaultStateFolder();

} // namespace vsp
