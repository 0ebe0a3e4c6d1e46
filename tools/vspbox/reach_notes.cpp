/*
 * Builds the notes a person is shown when a port cannot reach its device server because of this
 * computer itself. UnreachableNote splits the destination text a port reports and names each
 * parsed address that loopback mode blocks. ConnectsOnDataNote reads the port's ConnectionMode
 * from the booted machine and speaks only for connect-on-data ports. Either note is empty when it
 * has nothing to say.
 */
#include "tools/vspbox/reach_notes.h"

#include "tools/vspbox/port.h"
#include "tools/vspbox/printable.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vspbox {

namespace {

// The device-key value of a port that connects when data are to be sent.
constexpr long kConnectOnData = 1;

} // namespace

std::string UnreachableNote(vsp::net::Mode mode, const std::string& destinations) {
    if (mode != vsp::net::Mode::Loopback)
        return "";
    // The part from " over " onward names the transport and is dropped; when it is absent, find
    // gives npos and the whole text is kept.
    std::string list = destinations.substr(0, destinations.find(" over "));
    std::vector<std::string> refused;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        std::string one = list.substr(start, end == std::string::npos ? end : end - start);
        std::uint32_t address = 0;
        // An address given as a MAC ("0.1.2.3.4.5:3003") is found by a broadcast: no refusal.
        if (vsp::net::ParseAddress(one.substr(0, one.find(':')), &address) &&
            !vsp::net::IsLoopback(address) && address != vsp::net::kLimitedBroadcast)
            refused.push_back(vsp::net::AddressText(address));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (refused.empty())
        return "";
    std::string names;
    for (std::size_t i = 0; i < refused.size(); ++i)
        names += (i == 0 ? "" : i + 1 == refused.size() ? " and " : ", ") + refused[i];
    return "the network policy (loopback mode) keeps " + names +
           " unreachable: only 127.0.0.0/8 may be reached (vspbox --network host COMMAND ... "
           "reaches the host's network)";
}

std::string ConnectsOnDataNote(BootedMachine& machine, const std::string& portName) {
    std::optional<long> mode = PortSetting(machine, portName, "ConnectionMode");
    // An empty optional never equals 1, so a port whose ConnectionMode cannot be read gets no
    // note.
    if (mode != kConnectOnData)
        return "";
    return Printable(portName) +
           " connects to its device server when data are first written to it "
           "(ConnectionMode=1), and nothing was written: a device server that sends first is "
           "heard once the port connects when it opens (vspbox port set " +
           Printable(portName) + " ConnectionMode=0)";
}

} // namespace vspbox
