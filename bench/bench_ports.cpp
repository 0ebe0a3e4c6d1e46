/*
 * Builds and measures virtual serial ports on an emulated machine for benchmarking. Device servers
 * listen on loopback addresses that differ per process. PortMachine boots a machine whose state
 * lives in a temporary folder named after the process and the bench, then creates a root device
 * for each port of the mirel service. It writes each port's settings under the device key, starts
 * the device and opens the port by name. Reboot shuts the machine down and times a fresh boot. An
 * AddPort that fails prints its reason and returns an empty name, which Open turns into
 * INVALID_HANDLE_VALUE silently.
 */
#include "bench/bench_ports.h"

#include "platform/kernel/pnp_manager.h"
#include "platform/net/policy.h"
#include "platform/win32/file.h"
#include "platform/win32/format_message.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>

namespace bench {

namespace {

std::string Loopback(unsigned number) {
    unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + pid % 250) + "." + std::to_string(200 + number / 250) + "." +
           std::to_string(2 + number % 250);
}

// Creates the Device Parameters key when it is missing. PortName's length counts its terminating
// zero. Once a write fails, the && skips the writes that remain, and the key is closed in either
// case.
bool WriteValues(const std::string& instance, const std::map<std::string, DWORD>& numbers,
                 const std::string& portName) {
    std::string path = "SYSTEM\\CurrentControlSet\\Enum\\" + instance + "\\Device Parameters";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != 0)
        return false;
    bool ok =
        RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                       static_cast<DWORD>(portName.size() + 1)) == 0;
    for (const auto& [name, value] : numbers)
        ok = ok && RegSetValueExA(key, name.c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&value), sizeof(value)) == 0;
    RegCloseKey(key);
    return ok;
}

// Ports that started: each has its value under SERIALCOMM while it runs.
unsigned StartedPorts() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        0)
        return 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != 0)
        values = 0;
    RegCloseKey(key);
    return values;
}

std::string StatusText(NTSTATUS status) {
    char text[32];
    std::snprintf(text, sizeof text, "status 0x%08X", static_cast<unsigned>(status));
    return text;
}

} // namespace

// Process-wide user plus system time, with microseconds turned into seconds; ThreadCpuSeconds
// below counts only the calling thread.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return time.tv_sec + time.tv_nsec / 1e9;
}

dsemu::Channel DataChannel(Link link) {
    return link == Link::Udp ? dsemu::Channel::DataUdp : dsemu::Channel::DataTcp;
}

// A data port of 0 is passed to the server; AddPort then reads the port actually in use from
// Snapshot(). Echo is set through the knobs only after a successful start, and a failed start
// prints the reason and returns null.
std::unique_ptr<dsemu::Emulator> StartDeviceServer(unsigned number, bool echo, Link link) {
    dsemu::Config config;
    config.ip = Loopback(number);
    config.dataPort = 0;
    config.transport = link == Link::Udp ? dsemu::Transport::Udp : dsemu::Transport::Tcp;
    config.inband = link == Link::TcpInband;
    config.keepFrames = false; // only the counts are read
    auto server = std::make_unique<dsemu::Emulator>(config);
    std::string error;
    if (!server->Start(&error)) {
        std::cerr << "port_bench: the device server on " << config.ip << " did not start: " << error
                  << "\n";
        return nullptr;
    }
    dsemu::Knobs knobs = server->GetKnobs();
    knobs.echoData = echo;
    server->SetKnobs(knobs);
    return server;
}

// Clearing the folder before the first boot keeps state from an earlier run with the same pid and
// name from being loaded. The service is installed only after the machine exists.
PortMachine::PortMachine(const std::string& name)
    : m_state(std::filesystem::temp_directory_path() /
              ("port-bench-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::remove_all(m_state);
    m_machine = Boot();
    m_machine->Pnp().InstallService("mirel", "\\SystemRoot\\System32\\drivers\\mirel.sys");
}

PortMachine::~PortMachine() {
    Shutdown();
    std::filesystem::remove_all(m_state);
}

std::unique_ptr<vsp::Machine> PortMachine::Boot() {
    vsp::MachineOptions options;
    options.stateFolder = m_state;
    return std::make_unique<vsp::Machine>(options);
}

std::string PortMachine::AddPort(unsigned index, const dsemu::Emulator& server,
                                 std::uint32_t packetSize, Link link) {
    std::uint32_t ip = 0;
    vsp::net::ParseAddress(server.Configuration().ip, &ip);
    return AddPort(index, ip, server.Snapshot().dataPort, packetSize, link);
}

// Index 0 gives COM10. The settings are written before the start so the driver finds them when it
// starts: TransportProtocol is 0 for UDP and 1 otherwise, and OnFly is 2 for in-band TCP and 1
// otherwise.
std::string PortMachine::AddPort(unsigned index, std::uint32_t ip, std::uint16_t dataPort,
                                 std::uint32_t packetSize, Link link) {
    std::string name = "COM" + std::to_string(10 + index);
    auto refused = [&name](const std::string& why) {
        std::cerr << "port_bench: " << name << " was not made: " << why << "\n";
        return std::string();
    };
    vsp::RootDeviceSpec spec;
    spec.service = "mirel";
    spec.description = "Virtual serial port";
    std::string instance;
    NTSTATUS status = m_machine->Pnp().CreateRootDevice(spec, &instance);
    if (!NT_SUCCESS(status))
        return refused("its device node was not created (" + StatusText(status) + ")");
    if (!WriteValues(instance,
                     {{"DestinationIp", ip},
                      {"RemoteDataPort", dataPort},
                      {"MaxLength", packetSize},
                      {"SendImmediatly", 1},
                      {"TransportProtocol", link == Link::Udp ? 0u : 1u},
                      {"OnFly", link == Link::TcpInband ? 2u : 1u}},
                     name))
        return refused("its settings could not be written");
    status = m_machine->Pnp().Run(vsp::PnpManager::Action::Start, instance);
    // The port driver names its devices \Device\VavADA0 to 254: it serves no more at once.
    if (status == STATUS_NO_MORE_ENTRIES)
        return refused("the port driver serves at most 255 ports at once, and the machine has "
                       "that many running");
    if (!NT_SUCCESS(status))
        return refused("its device did not start (" + StatusText(status) + ")");
    return name;
}

// Share mode 0 opens the port exclusively, so a second Open of the same port fails while the first
// handle is held. The wide path widens each character, which suits names like COM10.
HANDLE PortMachine::Open(const std::string& name) {
    // A port that was not made said why already.
    if (name.empty())
        return INVALID_HANDLE_VALUE;
    std::string path = "\\\\.\\" + name;
    std::u16string wide(path.begin(), path.end());
    HANDLE port = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        std::cerr << "port_bench: " << name
                  << " did not open: " << vsp::SystemErrorText(GetLastError()) << "\n";
    return port;
}

// The timing covers only Boot, not the shutdown before it, and portsStarted is read from
// SERIALCOMM after the boot.
BootCost PortMachine::Reboot() {
    Shutdown();
    BootCost cost;
    double cpuStart = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    m_machine = Boot();
    cost.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpuSeconds = CpuSeconds() - cpuStart;
    cost.poolAllocations = m_machine->GetPool().AllocationCount();
    cost.portsStarted = StartedPorts();
    return cost;
}

// Returns true when there is no machine, so repeated calls and the destructor's call after a
// Reboot are harmless.
bool PortMachine::Shutdown() {
    if (!m_machine)
        return true;
    vsp::ShutdownReport report = m_machine->Shutdown();
    m_machine.reset();
    if (!report.Clean())
        std::cerr << "port_bench: the machine shut down with leftovers:\n" << report.Describe();
    return report.Clean();
}

} // namespace bench
