#pragma once
// What a person is told when a port cannot reach its device server for a reason of this
// computer's own: the network policy keeps the address unreachable, or the port has written
// nothing yet and so has not connected.

#include "platform/net/policy.h"

#include <string>

namespace vspbox {

class BootedMachine;

// The policy's word on a port's destinations as PortDestination gives them ("192.0.2.50:1001
// over UDP", several joined by ";"): empty when it lets every one through, else "the network
// policy (loopback mode) keeps 192.0.2.50 unreachable: ..." with how to allow it.
std::string UnreachableNote(vsp::net::Mode mode, const std::string& destinations);

// The note on a read that got nothing from a port that has written nothing: a port that
// connects when data are first written (ConnectionMode=1, the default) has not connected, so a
// device server that talks first is not heard. Empty for a port that connects when opened.
std::string ConnectsOnDataNote(BootedMachine& machine, const std::string& portName);

} // namespace vspbox
