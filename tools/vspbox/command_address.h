#pragma once
// Where a port's on-the-fly commands to a device server go, read from the port's device key
// as the port driver reads it: out of band, to the device server's command port 65535 over
// UDP; in band (OnFly 2 on a TCP port), inside the data connection, to the device server's
// data port. The monitor names the address that is actually waited on.

#include <cstdint>
#include <string>

namespace vspbox {

struct CommandTarget {
    std::string address; // "a.b.c.d:N"
    bool inBand = false;
};

// Where the commands of the port `portName` to the device server at `ip` go (the four octets
// in network order, as a monitor record has them); the command port when the port's key cannot
// be read.
CommandTarget CommandTargetOf(const std::string& portName, const std::uint8_t (&ip)[4]);

} // namespace vspbox
