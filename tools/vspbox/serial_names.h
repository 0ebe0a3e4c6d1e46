#pragma once
// The words of a standard COM port, as `vspbox serial add` and the state folder's list take
// them: "COM1", "COM1=pty", "COM2=/dev/ttyUSB0".

#include "platform/kernel/host_serial.h"
#include "tools/vspbox/serial_ports.h"

#include <optional>
#include <string>
#include <vector>

namespace vspbox {

using vsp::CanonicalComName;

// One port: NAME, NAME=pty, or NAME=DEVICE with DEVICE an absolute path; nothing, with the
// reason in `problem`, for anything else.
std::optional<StandardSerialPort> ParseStandardSerialPort(const std::string& words,
                                                          std::string& problem);

} // namespace vspbox
