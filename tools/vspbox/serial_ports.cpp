// The standard COM ports a state folder keeps, and how a booted machine gets them.

#include "tools/vspbox/serial_ports.h"

#include "platform/kernel/host_serial.h"
#include "platform/kernel/kernel.h"
#include "platform/machine/machine.h"
#include "tools/vspbox/commands.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/serial_names.h"

#include <fstream>
#include <map>
#include <iostream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace vspbox {

namespace {

// More than a PC could have: a longer file is no list of ports.
constexpr std::uintmax_t kMaxFileBytes = 64 * 1024;

// The list sits in the state folder's "serial" folder, beside the per-port links that
// PseudoTerminalLink names there.
std::filesystem::path ListFile(const std::filesystem::path& stateFolder) {
    return stateFolder / "serial" / "ports";
}

} // namespace

std::filesystem::path PseudoTerminalLink(const std::filesystem::path& stateFolder,
                                         const std::string& name) {
    return stateFolder / "serial" / name;
}

bool LoadStandardSerialPorts(const std::filesystem::path& stateFolder,
                             std::vector<StandardSerialPort>& ports, std::string& error) {
    // Cleared first: a missing file gives an empty list and true, and a false return leaves only
    // the ports read before the bad line.
    ports.clear();
    std::filesystem::path file = ListFile(stateFolder);
    std::error_code code;
    // No file, or one whose existence cannot be checked, means the folder keeps no ports.
    if (!std::filesystem::exists(file, code))
        return true;
    std::uintmax_t size = std::filesystem::file_size(file, code);
    // The size is checked before any line is parsed: a 70000-byte file fails at once with "longer
    // than 65536 bytes".
    if (code || size > kMaxFileBytes) {
        error = file.string() + ": " +
                (code ? code.message() : "longer than " + std::to_string(kMaxFileBytes) + " bytes");
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::set<std::string> seen;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // The header that SaveStandardSerialPorts writes starts with '#', so a saved list loads
        // back.
        if (line.empty() || line[0] == '#')
            continue;
        std::string where = file.string() + " line " + std::to_string(number) + ": ";
        std::string problem;
        std::optional<StandardSerialPort> port = ParseStandardSerialPort(line, problem);
        if (!port) {
            error = where + problem;
            return false;
        }
        // A second line with the same name fails the whole load; neither line wins.
        if (!seen.insert(port->name).second) {
            error = where + port->name + " is given twice";
            return false;
        }
        ports.push_back(*port);
    }
    return true;
}

bool SaveStandardSerialPorts(const std::filesystem::path& stateFolder,
                             const std::vector<StandardSerialPort>& ports, std::string& error) {
    std::filesystem::path file = ListFile(stateFolder);
    std::error_code code;
    // If the folder cannot be made, the stream below cannot open, and the failed flush reports it.
    std::filesystem::create_directories(file.parent_path(), code);
    std::filesystem::path temporary = file;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "# The computer's standard COM ports: COMn=DEVICE, or COMn=pty for a "
               "pseudo-terminal\n";
        for (const StandardSerialPort& port : ports)
            out << port.name << "=" << (port.device.empty() ? "pty" : port.device) << "\n";
        if (!out.flush()) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::filesystem::rename(temporary, file, code);
    if (code) {
        error = "cannot write " + file.string() + ": " + code.message();
        return false;
    }
    return true;
}

void AddStandardSerialPorts(Context& context) {
    std::vector<StandardSerialPort> ports;
    std::string error;
    if (!LoadStandardSerialPorts(context.stateFolder, ports, error)) {
        std::cerr << "vspbox: " << Printable(error)
                  << "; the computer boots without its standard COM ports (vspbox serial "
                     "--help tells the form)\n";
        return;
    }
    // emplace keeps a name already in the map, so a port the command set itself stays. A
    // pseudo-terminal's value is kPseudoTerminalPath followed by the link path;
    // TellStandardSerialPorts strips that prefix again.
    for (const StandardSerialPort& port : ports)
        context.hostSerialPorts.emplace(
            port.name, port.device.empty()
                           ? std::string(vsp::kPseudoTerminalPath) +
                                 PseudoTerminalLink(context.stateFolder, port.name).string()
                           : port.device);
}

void TellStandardSerialPorts(const Context& context) {
    vsp::Kernel* kernel = vsp::Kernel::Current();
    // No kernel, or no host serial ports, leaves nothing to tell.
    const vsp::HostSerialPorts* serial = kernel != nullptr ? kernel->HostSerial() : nullptr;
    if (serial == nullptr)
        return;
    for (const std::string& problem : serial->Problems())
        std::cerr << "vspbox: the standard port " << Printable(problem) << "\n";
    // Problems always go to standard error; where the pseudo-terminals are is told only on a
    // terminal.
    if (::isatty(STDERR_FILENO) == 0)
        return;
    const std::map<std::string, std::string> ports = serial->Ports();
    for (const auto& [name, path] : context.hostSerialPorts) {
        auto created = ports.find(name);
        // Only the ports that carry the pseudo-terminal prefix and that the kernel made are told,
        // with the path the kernel gives for each.
        if (path.starts_with(vsp::kPseudoTerminalPath) && created != ports.end())
            std::cerr << "vspbox: " << name << " is the pseudo-terminal " << created->second
                      << " (" << path.substr(vsp::kPseudoTerminalPath.size())
                      << ") while this command runs\n";
    }
}

} // namespace vspbox
