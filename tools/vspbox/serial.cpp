// `vspbox serial`: the computer's standard COM ports, kept in its state folder.

#include "tools/vspbox/commands.h"
#include "tools/vspbox/help.h"
#include "tools/vspbox/printable.h"
#include "tools/vspbox/serial_names.h"
#include "tools/vspbox/serial_ports.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace vspbox {

namespace {

// Exit code 2 marks a misused command, kept apart from the 1 that the verbs return when loading or
// saving fails.
int RefuseSerial(const std::string& verb, const std::string& problem) {
    std::cerr << "vspbox: serial " << verb << ": " << problem << " (" << VerbUsage("serial", verb)
              << ")\n";
    return 2;
}

// If the state file cannot be loaded, the caller returns 1 before any save, so a file that cannot
// be read is never overwritten by add or remove.
bool LoadSerial(const Context& context, std::vector<StandardSerialPort>& ports) {
    std::string error;
    if (LoadStandardSerialPorts(context.stateFolder, ports, error))
        return true;
    std::cerr << "vspbox: " << Printable(error) << "; mend or remove the file first\n";
    return false;
}

// A port with a device is described by that path; an empty device means a pseudo-terminal, whose
// host end is the link PseudoTerminalLink gives inside the state folder.
std::string DescribeSerial(const Context& context, const StandardSerialPort& port) {
    if (!port.device.empty())
        return port.device;
    return "a pseudo-terminal made at each boot; its other end is " +
           PseudoTerminalLink(context.stateFolder, port.name).string() +
           " while a vspbox command runs";
}

int AddSerial(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1)
        return RefuseSerial("add", "it takes one port, COMn or COMn=DEVICE");
    // A device named from the current folder is kept by its whole path.
    std::string words = args[0];
    // Only a device text that is not empty, does not start with '/', and is not "pty" is made
    // absolute. For example, "COM2=dev/ttyS1" run in /home/u becomes "COM2=/home/u/dev/ttyS1", and
    // lexically_normal folds away any "." or "..".
    if (std::size_t equals = words.find('=');
        equals != std::string::npos && equals + 1 < words.size() && words[equals + 1] != '/' &&
        words.substr(equals + 1) != "pty")
        words = words.substr(0, equals + 1) +
                std::filesystem::absolute(words.substr(equals + 1)).lexically_normal().string();
    std::string problem;
    std::optional<StandardSerialPort> port = ParseStandardSerialPort(words, problem);
    if (!port)
        return RefuseSerial("add", problem);
    std::vector<StandardSerialPort> ports;
    if (!LoadSerial(context, ports))
        return 1;
    // A name already kept is refused rather than replaced, which keeps the names unique in the
    // saved list.
    for (const StandardSerialPort& kept : ports)
        if (kept.name == port->name) {
            std::cerr << "vspbox: " << port->name << " is a standard port already ("
                      << Printable(DescribeSerial(context, kept)) << "); vspbox serial remove "
                      << port->name << " first\n";
            return 1;
        }
    ports.push_back(*port);
    // Sorting is by the number after "COM", so COM10 follows COM9 rather than COM1. It relies on
    // every kept name being a canonical "COMn".
    std::sort(ports.begin(), ports.end(),
              [](const StandardSerialPort& a, const StandardSerialPort& b) {
                  return std::stoi(a.name.substr(3)) < std::stoi(b.name.substr(3));
              });
    std::string error;
    // The whole list is written back each time, and nothing is printed unless the save succeeds.
    if (!SaveStandardSerialPorts(context.stateFolder, ports, error)) {
        std::cerr << "vspbox: " << Printable(error) << "\n";
        return 1;
    }
    std::cout << port->name << ": " << Printable(DescribeSerial(context, *port)) << "\n";
    return 0;
}

int ListSerial(Context& context, const std::vector<std::string>& args) {
    if (!args.empty())
        return RefuseSerial("list", "it takes no arguments");
    std::vector<StandardSerialPort> ports;
    if (!LoadSerial(context, ports))
        return 1;
    for (const StandardSerialPort& port : ports)
        std::cout << port.name << ": " << Printable(DescribeSerial(context, port)) << "\n";
    return 0;
}

int RemoveSerial(Context& context, const std::vector<std::string>& args) {
    if (args.size() != 1)
        return RefuseSerial("remove", "it takes one port name");
    // The argument is put in the same canonical form that ParseStandardSerialPort gives stored
    // names, so the comparison below can be exact.
    std::string name = CanonicalComName(args[0]);
    if (name.empty())
        return RefuseSerial("remove", "\"" + Printable(args[0]) + "\" is no COM port name (COM1 to COM256)");
    std::vector<StandardSerialPort> ports;
    if (!LoadSerial(context, ports))
        return 1;
    auto found = std::find_if(ports.begin(), ports.end(),
                              [&](const StandardSerialPort& port) { return port.name == name; });
    if (found == ports.end()) {
        std::cerr << "vspbox: " << name << " is no standard port of this computer (vspbox serial "
                  << "list shows them)\n";
        return 1;
    }
    // Only the first match is erased, which is enough because add never keeps two ports with one
    // name.
    ports.erase(found);
    std::string error;
    if (!SaveStandardSerialPorts(context.stateFolder, ports, error)) {
        std::cerr << "vspbox: " << Printable(error) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

void AddSerialCommands(std::vector<Command>& table) {
    table.push_back(
        {"serial", "serial add COMn[=DEVICE] | serial list | serial remove COMn",
         "the computer's standard COM ports, each on a host serial device or a pseudo-terminal, "
         "kept in the state folder",
         [](Context& context, const std::vector<std::string>& args) {
             // The verb table is built once, on the first call; the first argument picks a verb by
             // exact match, and the remaining arguments are passed to it.
             static const std::vector<
                 std::pair<std::string, int (*)(Context&, const std::vector<std::string>&)>>
                 verbs = {{"add", AddSerial}, {"list", ListSerial}, {"remove", RemoveSerial}};
             if (!args.empty()) {
                 std::vector<std::string> rest(args.begin() + 1, args.end());
                 for (const auto& [name, run] : verbs)
                     if (args[0] == name)
                         return run(context, rest);
             }
             // A missing or unknown verb ends here with VerbProblem's message and the misuse code
             // 2.
             std::cerr << "vspbox: " << VerbProblem("serial", args.empty() ? "" : args[0])
                       << "\n";
             return 2;
         }});
}

} // namespace vspbox
