#pragma once
// The computer's standard COM ports, as a PC has them: kept in the state folder (the file
// "serial/ports", one "COMn=DEVICE" a line) so that every boot makes them again, each backed by
// a serial device of the host or by a pseudo-terminal of its own ("COMn=pty"). A port's
// pseudo-terminal is made at each boot; while a command runs, its other end is linked at
// "serial/COMn" in the state folder, the one name a program on the cable (a terminal, dsemu)
// needs.

#include <filesystem>
#include <string>
#include <vector>

namespace vspbox {

struct Context;

struct StandardSerialPort {
    std::string name;   // COM1 to COM256, upper case
    std::string device; // an absolute host path; empty: a pseudo-terminal of its own
};

// The ports the state folder keeps, in the file's order. False, with the file's name and line
// in `error`, for a file that cannot be read or holds a line that is no port.
bool LoadStandardSerialPorts(const std::filesystem::path& stateFolder,
                             std::vector<StandardSerialPort>& ports, std::string& error);
// Writes the list whole (a new file, then renamed over the old one).
bool SaveStandardSerialPorts(const std::filesystem::path& stateFolder,
                             const std::vector<StandardSerialPort>& ports, std::string& error);

// Where the other end of the pseudo-terminal of `name` is linked while a command runs.
std::filesystem::path PseudoTerminalLink(const std::filesystem::path& stateFolder,
                                         const std::string& name);

// Gives the context's machine the ports its state folder keeps (a port the command set itself,
// `ds upgrade-serial`'s, stays as it is); a file that cannot be read is said on standard error
// and its ports left out.
void AddStandardSerialPorts(Context& context);

// On a terminal, says where the pseudo-terminals of the running machine are; says the ports
// that could not be made.
void TellStandardSerialPorts(const Context& context);

} // namespace vspbox
