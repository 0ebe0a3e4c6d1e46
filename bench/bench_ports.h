#pragma once
// The benchmark's world: a machine of its own with the port driver mirel and virtual ports
// COM10, COM11, ... created as a setup tool creates them, and emulated device servers on
// loopback addresses of the benchmark's own, each with a data port the system chose.

#include "platform/machine/machine.h"
#include "platform/win32/file_api.h"
#include "tools/dsemu/dsemu.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// How data travel between a port and its device server: over UDP, or over a TCP connection
// with the serial settings' commands beside it (out of band, over UDP) or inside it (in band,
// where the data's 0xFF bytes are escaped).
enum class Link { Udp, Tcp, TcpInband };

// An emulated device server on 127.a.b.<n> (a from the process id), data over `link`.
std::unique_ptr<dsemu::Emulator> StartDeviceServer(unsigned number, bool echo,
                                                   Link link = Link::Udp);
// The channel a device server receives a link's data on.
dsemu::Channel DataChannel(Link link);

// What one boot of a machine cost.
struct BootCost {
    double wallSeconds = 0;
    double cpuSeconds = 0;             // the whole process's, user and system
    std::uint64_t poolAllocations = 0; // made by the machine while it booted
    unsigned portsStarted = 0;         // port devices whose worker runs afterwards
};

// User and system time of the process so far, in seconds.
double CpuSeconds();
// User and system time of the calling thread so far, in seconds.
double ThreadCpuSeconds();

class PortMachine {
public:
    // Boots a machine in a fresh temporary state folder; `name` keeps the folders of several
    // machines of one run apart.
    explicit PortMachine(const std::string& name = "ports");
    // Shuts the machine down and removes the folder.
    ~PortMachine();
    PortMachine(const PortMachine&) = delete;
    PortMachine& operator=(const PortMachine&) = delete;

    // Creates and starts the virtual port COM<10 + index> to `server` over `link`, sending
    // every write at once in packets of at most `packetSize` bytes; its name, or empty when it
    // did not start (why is said on standard error).
    std::string AddPort(unsigned index, const dsemu::Emulator& server, std::uint32_t packetSize,
                        Link link = Link::Udp);
    // The same to a destination where nobody listens (the port is never opened).
    std::string AddPort(unsigned index, std::uint32_t ip, std::uint16_t dataPort,
                        std::uint32_t packetSize, Link link = Link::Udp);
    // Opens \\.\<name> as an application does (not overlapped).
    static HANDLE Open(const std::string& name);

    // Shuts the machine down and boots it again on the same state folder, so that the ports
    // it created start at boot; what that boot cost.
    BootCost Reboot();

    // False when the shutdown found something left behind (printed to standard error).
    bool Shutdown();

private:
    std::unique_ptr<vsp::Machine> Boot();

    std::filesystem::path m_state;
    std::unique_ptr<vsp::Machine> m_machine;
};

} // namespace bench
