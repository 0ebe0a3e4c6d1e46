/*
 * Builds the 9x VMM and its virtual devices, makes it the process's single current VMM, and takes
 * it down in a fixed order. The constructor claims g_current by compare-exchange, so a second Vmm
 * made while one lives throws BootError; the destructor stops the VMM and only then clears it.
 * Stop closes programs' ports before unloading drivers and reports what is left over. The failure
 * knobs are one-shot: each take uses up what was set.
 */
#include "platform/vmm/vmm.h"

#include "platform/kernel/irql.h"
#include "platform/vmm/configmg.h"
#include "platform/vmm/event_thread.h"
#include "platform/vmm/vcomm_ports.h"
#include "platform/vmm/vtdi.h"
#include "platform/vmm/vwin32.h"
#include "platform/vmm/vxd_loader.h"

namespace vsp::vmm {

namespace {
std::atomic<Vmm*> g_current{nullptr};
} // namespace

Vmm::Vmm(Kernel& kernel)
    : m_kernel(kernel), m_events(std::make_unique<EventThread>(kernel.GetClock())),
      m_configmg(std::make_unique<ConfigManager>()), m_win32(std::make_unique<Vwin32>()),
      m_tdi(std::make_unique<Vtdi>()), m_comm(std::make_unique<Vcomm>()),
      m_loader(std::make_unique<VxdLoader>()) {
    Vmm* expected = nullptr;
    // Compare-exchange rather than a plain store: of two VMMs made at once only one wins, and the
    // loser throws without replacing the first.
    if (!g_current.compare_exchange_strong(expected, this))
        throw BootError("a VMM is already running in this process");
}

Vmm::~Vmm() {
    std::vector<std::string> ignored;
    Stop(ignored);
    // Cleared only after Stop, so code that Stop's unloading reaches can still find this VMM
    // through Get.
    g_current = nullptr;
}

Vmm* Vmm::Current() {
    return g_current.load();
}

Vmm& Vmm::Get() {
    Vmm* vmm = g_current.load();
    if (vmm == nullptr)
        KernelAssertFailed("a 9x service without a running VMM", __FILE__, __LINE__);
    return *vmm;
}

void Vmm::Stop(std::vector<std::string>& problems) {
    if (m_stopped)
        return;
    m_stopped = true;
    // Programs' ports first: their drivers are still there to close them.
    m_comm->Stop(problems);
    m_loader->UnloadAll(problems);
    if (std::size_t dropped = m_events->Stop(); dropped != 0)
        problems.push_back("VMM: " + std::to_string(dropped) +
                           " time-out(s) or event(s) still scheduled at shutdown");
    m_win32->Stop(problems);
    m_tdi->Stop(problems);
    if (long mutexes = m_liveMutexes.load(); mutexes != 0)
        problems.push_back("VMM: " + std::to_string(mutexes) + " mutex(es) not destroyed");
    if (long semaphores = m_liveSemaphores.load(); semaphores != 0)
        problems.push_back("VMM: " + std::to_string(semaphores) + " semaphore(s) not destroyed");
}

void Vmm::HoldAppyTime(bool hold) {
    m_events->HoldAppyTime(hold);
}

void Vmm::FailNextRing0Thread(std::function<void()> whileMaking) {
    std::lock_guard guard(m_knobLock);
    m_failRing0Thread = std::move(whileMaking);
}

bool Vmm::TakeRing0ThreadFailure() {
    std::optional<std::function<void()>> knob;
    {
        std::lock_guard guard(m_knobLock);
        // The swap takes the knob and leaves it empty under the lock, so only one making thread
        // sees the failure. The callback runs after the lock is released, so it may itself call
        // FailNextRing0Thread without deadlocking.
        knob.swap(m_failRing0Thread);
    }
    if (!knob)
        return false;
    // A knob set with an empty function still means fail; there is just nothing to run.
    if (*knob)
        (*knob)();
    return true;
}

bool Vmm::TakeAppyTimeFailure() {
    unsigned count = m_failAppyTime.load();
    // A failed exchange reloads count and retries, so concurrent schedules each take a distinct
    // unit. With 2 set, exactly two takes return true and later ones find zero and return false.
    while (count != 0)
        if (m_failAppyTime.compare_exchange_weak(count, count - 1))
            return true;
    return false;
}

} // namespace vsp::vmm
