#pragma once
// The Windows 9x half of the machine: the Virtual Machine Manager with the virtual devices the
// 9x drivers call on (VCOMM, VTDI, VWIN32, VXDLDR, CONFIGMG, SHELL). It stands beside the
// kernel model and shares its clock, pool, threads and registry, and the socket engine behind
// \Device\Tcp and \Device\Udp. The machine (platform/machine) makes it on the 9x kinds, after
// the kernel and the transport, and stops it first at shutdown: it unloads the dynamically
// loaded virtual devices, newest first, then ends its event thread.

#include "platform/kernel/kernel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vsp::vmm {

class EventThread;
class VxdLoader;
class Vcomm;
class Vwin32;
class ConfigManager;
class Vtdi;

class Vmm {
public:
    explicit Vmm(Kernel& kernel);
    ~Vmm();
    Vmm(const Vmm&) = delete;
    Vmm& operator=(const Vmm&) = delete;

    // The running machine's VMM, or null (the machine is not of a 9x kind).
    static Vmm* Current();
    // The running VMM; a kernel assertion when there is none.
    static Vmm& Get();

    // Unloads the virtual devices and ends the event thread; what is left behind (devices
    // that refused to unload, open ports and handles, objects not destroyed) goes to
    // `problems`. Stopping twice does nothing more.
    void Stop(std::vector<std::string>& problems);

    Kernel& GetKernel() { return m_kernel; }
    EventThread& Events() { return *m_events; }
    VxdLoader& Loader() { return *m_loader; }
    Vcomm& Comm() { return *m_comm; }
    Vwin32& Win32() { return *m_win32; }
    ConfigManager& Configmg() { return *m_configmg; }
    Vtdi& Tdi() { return *m_tdi; }

    // Test and host knobs: application time held back (events wait until released), the
    // next `count` application-time schedules failing, and the next ring-0 thread that a
    // device makes failing after `whileMaking` ran in the making thread (a test races another
    // call with the making).
    void HoldAppyTime(bool hold);
    void FailAppyTimeSchedules(unsigned count) { m_failAppyTime.store(count); }
    bool TakeAppyTimeFailure();
    void FailNextRing0Thread(std::function<void()> whileMaking);
    // True when the thread being made is to fail (its knob ran then).
    bool TakeRing0ThreadFailure();

    // Live mutexes and semaphores, counted for the shutdown report.
    std::atomic<long>& LiveMutexes() { return m_liveMutexes; }
    std::atomic<long>& LiveSemaphores() { return m_liveSemaphores; }

private:
    Kernel& m_kernel;
    bool m_stopped = false;
    std::atomic<unsigned> m_failAppyTime = 0;
    std::mutex m_knobLock;
    std::optional<std::function<void()>> m_failRing0Thread; // guarded by m_knobLock
    std::atomic<long> m_liveMutexes = 0;
    std::atomic<long> m_liveSemaphores = 0;
    std::unique_ptr<EventThread> m_events;
    std::unique_ptr<ConfigManager> m_configmg;
    std::unique_ptr<Vwin32> m_win32;
    std::unique_ptr<Vtdi> m_tdi;
    std::unique_ptr<Vcomm> m_comm;
    std::unique_ptr<VxdLoader> m_loader;
};

} // namespace vsp::vmm
