#pragma once
// Virtual ports through the port-manager automation library, for the commands that make one.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vspbox {

class BootedMachine;

// Adds a port with the configuration properties given (NAME, VALUE as on the command line);
// its name, a status line ("COM3: running (LastError 0x00000000)") and whether it runs, or
// false with `error` (a setting out of its range, the library's error text, or the status of a
// port that did not run, which is removed again: a failed add leaves nothing behind).
bool AddPort(BootedMachine& machine,
             const std::vector<std::pair<std::string, std::string>>& settings, std::string* name,
             std::string* status, std::string* error, bool* running = nullptr);

// Where the port `portName` sends: "127.0.0.5:1001 over UDP" (each destination of a port of
// several); empty when there is no such port.
std::string PortDestination(BootedMachine& machine, const std::string& portName);
// Why the port `portName`, set up in this machine, has no device to open: "COM9 is set up, but
// did not start: ..."; empty when there is no such port.
std::string PortNotStarted(BootedMachine& machine, const std::string& portName);

// A number of the port's configuration ("ConnectionMode"); none when there is no such port.
std::optional<long> PortSetting(BootedMachine& machine, const std::string& portName,
                                const std::string& member);

} // namespace vspbox
