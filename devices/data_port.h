#pragma once
// The data port two virtual ports cannot share. A port that waits for its device server
// (RoutingMode 0 or 1) on a data port of its own choosing (LocalDataPort not 0) holds that port
// of its transport from its start on. Of two ports that hold the same one, the one that starts
// second does not run ("data port in use"), and which one starts second is the order of the
// next boot: so a change of settings is checked against the other ports before it is stored,
// by the port-manager library and the control panel alike.

#include "platform/win32/types.h"

#include <cstdint>
#include <string>

namespace vspdevices {

struct ListeningPort {
    std::uint32_t transportProtocol = 0; // 0 UDP, 1 TCP
    std::uint32_t port = 0;              // 0: the settings hold no data port
};

// The data port that settings with these numbers (as the device key stores them) hold.
ListeningPort ListeningPortOf(std::uint32_t transportProtocol, std::uint32_t routingMode,
                              std::uint32_t localDataPort);

// The name of a present virtual port, other than the device `own` (its device instance; 0 for
// a port that has no device yet), whose stored settings hold `wanted`; empty when none does,
// when `wanted` holds no port, or when the stored settings of `own` hold it already (the change
// keeps what the port had).
std::string PortHoldingDataPort(const ListeningPort& wanted, DWORD own);

// Why such a change is refused, and what to do instead: "COM4 listens on UDP port 4001
// already; give this port another listening port, or 0 for any".
std::string DataPortTakenText(const ListeningPort& wanted, const std::string& holder);

// Why settings that hold `wanted` may not be stored for the device `own` (0 for a port not made
// yet): the text above when another port holds it; empty when nothing stands in the way.
std::string DataPortConflict(const ListeningPort& wanted, DWORD own);

} // namespace vspdevices
