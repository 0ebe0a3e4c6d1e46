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

// An emulated device server on 127.a.b.<n> (a from the process id), data over UDP.
std::unique_ptr<dsemu::Emulator> StartDeviceServer(unsigned number, bool echo);

class PortMachine {
public:
    // Boots a machine in a fresh temporary state folder.
    PortMachine();
    // Shuts the machine down and removes the folder.
    ~PortMachine();
    PortMachine(const PortMachine&) = delete;
    PortMachine& operator=(const PortMachine&) = delete;

    // Creates and starts the virtual port COM<10 + index> to `server`, sending every write at
    // once in packets of at most `packetSize` bytes; its name, or empty when it did not start.
    std::string AddPort(unsigned index, const dsemu::Emulator& server, std::uint32_t packetSize);
    // Opens \\.\<name> as an application does (not overlapped).
    static HANDLE Open(const std::string& name);

    // False when the shutdown found something left behind (printed to standard error).
    bool Shutdown();

private:
    std::filesystem::path m_state;
    std::unique_ptr<vsp::Machine> m_machine;
};

} // namespace bench
