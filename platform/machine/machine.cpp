/*
 * Boots one machine per process over a state folder and tears it down again. The constructor
 * claims the process-wide slot, creates and locks the folder, records or checks its platform kind,
 * loads the registry, then builds the kernel, the network transport and, for Windows 9x kinds, the
 * virtual machine manager, and starts the devices. Shutdown stops those components in order, saves
 * the registry, and reports pool leaks and live objects before releasing everything. A failed boot
 * releases the same components without saving. Current and Get read the slot that the constructor
 * set.
 */
#include "platform/machine/machine.h"

#include "platform/kernel/irql.h"
#include "platform/net/session_folder.h"
#include "platform/machine/own_address.h"
#include "platform/machine/state_folder_lock.h"
#include "platform/registry/registry.h"
#include "platform/tdi/transport.h"
#include "platform/ui/device_notification.h"
#include "platform/ui/message_queue.h"
#include "platform/vmm/vmm.h"
#include "platform/win32/window_post.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vsp {

namespace {
// The running machine. The constructor sets it only when it is empty, and ReleaseComponents clears
// it, so a second Machine can boot only after the first is released.
std::atomic<Machine*> g_current{nullptr};
constexpr const char* kRegistryFileName = "registry.reg";
constexpr const char* kWindowsFolderName = "Windows";
constexpr const char* kKindFileName = "machine.kind";

// The folder of a computer's named objects: one per state folder (the computer), inside the
// session folder, named by a digest of the folder's full path.
std::filesystem::path NamedObjectsFolder(const std::filesystem::path& stateFolder) {
    std::error_code error;
    // weakly_canonical settles different spellings of one folder to one path. When it fails, the
    // absolute path is used instead, so the name is still stable from run to run.
    std::filesystem::path full = std::filesystem::weakly_canonical(stateFolder, error);
    if (error)
        full = std::filesystem::absolute(stateFolder, error);
    // 64-bit FNV-1a over the bytes of the path: the same folder always gives the same digest, and
    // so the same named-objects folder, across boots.
    std::uint64_t digest = 14695981039346656037ULL; // FNV-1a
    for (unsigned char c : full.string()) {
        digest ^= c;
        digest *= 1099511628211ULL;
    }
    char name[32];
    // Sixteen zero-padded hex digits after "computer-" make 25 characters, which fits the 32-byte
    // buffer with its terminator.
    std::snprintf(name, sizeof name, "computer-%016llx", static_cast<unsigned long long>(digest));
    return net::SessionFolder() / name;
}

// Every kind, used to turn a recorded name back into a kind and to tell a known name from foreign
// text in the boot error.
constexpr PlatformKind kAllKinds[] = {PlatformKind::WindowsNT4, PlatformKind::Windows2000,
                                      PlatformKind::Windows95, PlatformKind::Windows98Me,
                                      PlatformKind::WindowsNT351};

// The name of the kind the state folder records; empty when it records none.
std::string RecordedKindName(const std::filesystem::path& folder) {
    std::ifstream in(folder / kKindFileName);
    std::string recorded;
    // A missing file, an unreadable file or an empty first line all give an empty name, which
    // callers treat as no record.
    if (!in || !std::getline(in, recorded))
        return {};
    // Trailing whitespace, including a carriage return, is dropped so the text compares exactly
    // with PlatformKindName.
    while (!recorded.empty() && std::isspace(static_cast<unsigned char>(recorded.back())))
        recorded.pop_back();
    return recorded;
}

// The kind the state folder belongs to: recorded at its first boot, checked at every other.
void ClaimStateFolder(const std::filesystem::path& folder, PlatformKind kind) {
    std::filesystem::path file = folder / kKindFileName;
    std::string recorded = RecordedKindName(folder);
    if (!recorded.empty()) {
        // The same kind boots again with nothing written. Only a different, non-empty record
        // throws.
        if (recorded == PlatformKindName(kind))
            return;
        bool known = false;
        for (PlatformKind other : kAllKinds)
            known = known || recorded == PlatformKindName(other);
        // Known names read as a kind, and other text is quoted. For example, a record of "95"
        // booting as 2000 gives "holds a Windows 95 machine; it cannot boot as Windows 2000".
        throw BootError("the state folder " + folder.string() + " holds a " +
                        (known ? "Windows " + recorded : "\"" + recorded + "\"") +
                        " machine; it cannot boot as Windows " + PlatformKindName(kind));
    }
    // First boot: the name and a newline are written. A failed write aborts the boot rather than
    // leaving the folder unclaimed.
    std::ofstream out(file, std::ios::trunc);
    out << PlatformKindName(kind) << "\n";
    if (!out)
        throw BootError("cannot write " + file.string());
}
} // namespace

// nullopt both when nothing is recorded and when the recorded text names no kind.
std::optional<PlatformKind> RecordedPlatformKind(const std::filesystem::path& stateFolder) {
    std::string recorded = RecordedKindName(stateFolder);
    for (PlatformKind kind : kAllKinds)
        if (recorded == PlatformKindName(kind))
            return kind;
    return std::nullopt;
}

bool IsWindows9x(PlatformKind kind) {
    return kind == PlatformKind::Windows95 || kind == PlatformKind::Windows98Me;
}

// These strings are what the kind file stores and what RecordedPlatformKind compares against, so
// changing one orphans existing state folders.
const char* PlatformKindName(PlatformKind kind) {
    switch (kind) {
    case PlatformKind::WindowsNT4:
        return "nt4";
    case PlatformKind::Windows2000:
        return "2000";
    case PlatformKind::Windows95:
        return "95";
    case PlatformKind::Windows98Me:
        return "98";
    case PlatformKind::WindowsNT351:
        return "nt351";
    }
    // Reached only for values outside the enumerators.
    return "2000";
}

// One line per leaking pool tag, then each problem on its own line.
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
    // Thrown before the try block on purpose: ReleaseComponents would clear g_current, which
    // belongs to the machine already running.
    if (!g_current.compare_exchange_strong(expected, this))
        throw BootError("a machine is already running in this process");
    try {
        std::error_code error;
        std::filesystem::create_directories(m_options.stateFolder, error);
        if (error)
            throw BootError("cannot create the state folder " + m_options.stateFolder.string() +
                            ": " + error.message());
        // The lock is taken before the kind file is read or written.
        m_lock = std::make_unique<StateFolderLock>(m_options.stateFolder);
        ClaimStateFolder(m_options.stateFolder, m_options.platform);
        // An own loopback address is filled in only when asked for, in loopback mode, and when the
        // options don't already carry one.
        if (m_options.ownLoopbackAddress && m_options.network.GetMode() == net::Mode::Loopback &&
            !m_options.network.HasOwnAddress())
            m_options.network.SetOwnAddress(OwnLoopbackAddress(m_options.stateFolder));
        std::filesystem::create_directories(WindowsFolder(), error);

        m_registry = std::make_unique<Registry>();
        // Registry file errors surface as a BootError, so they also reach the catch below and
        // release what was built.
        try {
            m_registry->Load(RegistryFile());
        } catch (const RegistryFileError& e) {
            throw BootError(e.what());
        }
        KernelOptions kernel;
        kernel.platform = m_options.platform;
        kernel.clockScale = m_options.clockScale;
        kernel.drivesFolder = m_options.stateFolder;
        kernel.windowsFolder = WindowsFolder();
        kernel.registryFile = RegistryFile();
        kernel.modulePath = m_options.modulePath;
        kernel.hostSerialPorts = m_options.hostSerialPorts;
        kernel.namedObjectsFolder = NamedObjectsFolder(m_options.stateFolder);
        // The kernel is given the registry by reference, so m_registry must outlive m_kernel;
        // ReleaseComponents resets them in that order.
        m_kernel = std::make_unique<Kernel>(std::move(kernel), *m_registry);
        m_tdi = std::make_unique<tdi::Transport>(m_options.network);
        // Only Windows 95 and 98/Me kinds get a virtual machine manager.
        if (IsWindows9x(m_options.platform))
            m_vmm = std::make_unique<vmm::Vmm>(*m_kernel);
        // Socket notifications reach the applets' windows through the user-interface layer,
        // and so do changes of the device tree once the devices are there.
        SetWindowPoster(&PostMessageA);
        m_kernel->StartDevices(m_options.startDevices);
        ::BroadcastDeviceChanges();
        // Drivers loaded with the root devices have registered for it by now; later ones hear
        // it when they register.
        m_tdi->ReportProviderReady();
    } catch (...) {
        // Tear down what was built, newest first, without saving anything.
        ReleaseComponents();
        // The original exception is passed on once the components are released.
        throw;
    }
}

// The report of a shutdown made here is discarded.
Machine::~Machine() {
    if (!m_shutDown)
        Shutdown();
}

// A second call finds m_shutDown set and returns an empty report.
ShutdownReport Machine::Shutdown() {
    ShutdownReport report;
    if (m_shutDown)
        return report;
    // Devices and threads are stopped before the save, so anything written to the registry while
    // they stop is in the saved file.
    Stop(report.problems);
    try {
        m_registry->Save(RegistryFile());
    } catch (const std::exception& e) {
        report.problems.push_back(std::string("registry not saved: ") + e.what());
    }
    // Leaks and live objects are read from the kernel before ReleaseComponents destroys it.
    report.leaks = m_kernel->GetPool().Leaks();
    for (std::string& live : m_kernel->LiveObjects())
        report.problems.push_back(std::move(live));
    ReleaseComponents();
    return report;
}

// Each step checks its component, so Stop can run after a partial boot and again after a full
// shutdown.
void Machine::Stop(std::vector<std::string>& problems) {
    // The virtual devices use the kernel and the transport until they are unloaded.
    if (m_vmm)
        m_vmm->Stop(problems);
    if (m_kernel)
        m_kernel->StopDevices(problems);
    // No indication runs once the drivers are gone; closes still deferred reach the transport
    // before it goes.
    if (m_tdi)
        m_tdi->Stop();
    if (m_kernel)
        m_kernel->StopIo();
    // The manager and the transport are destroyed before the kernel's threads are stopped.
    m_vmm.reset();
    m_tdi.reset();
    if (m_kernel)
        m_kernel->StopThreads(problems);
}

void Machine::ReleaseComponents() {
    // Window posting is unhooked before any component goes.
    SetWindowPoster(nullptr);
    // After a failed boot nothing has been stopped yet; after a shutdown this finds it done.
    std::vector<std::string> ignored;
    Stop(ignored);
    // Kernel before registry, because the kernel holds a reference to the registry.
    m_kernel.reset();
    m_registry.reset();
    m_lock.reset();
    // Frees the slot so another Machine may boot in this process.
    g_current = nullptr;
    m_shutDown = true;
}

Machine* Machine::Current() {
    return g_current.load();
}

Machine& Machine::Get() {
    Machine* machine = g_current.load();
    // A platform call made with no machine running is a kernel assertion, not an exception.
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

std::filesystem::path DefaultStateFolder() {
    // Order: VSPBOX_STATE as given, then XDG_STATE_HOME/vspbox, then HOME/.local/state/vspbox,
    // then the temp folder. An empty variable counts as unset.
    if (const char* state = std::getenv("VSPBOX_STATE"); state && *state)
        return state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vspbox";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "vspbox";
    return std::filesystem::temp_directory_path() / "vspbox";
}

} // namespace vsp
