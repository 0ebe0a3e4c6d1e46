/*
 * Builds the text of the two status replies from plain structs, each beginning with "A" and
 * joining its fields with "/". The status reply's form decides how much follows the data port, and
 * the routing reply ends in two groups of one-letter flags.
 */
#include "tools/dsemu/status_reply.h"

namespace dsemu {

std::string FormatStatusReply(const StatusInfo& status) {
    // For a data port of 1001 this gives "A<MAC>/1001", which old firmware returns as it stands.
    std::string reply = "A" + FormatMac(status.mac) + "/" + std::to_string(status.dataPort);
    switch (status.form) {
    case StatusForm::OldFirmware:
        return reply;
    case StatusForm::UpgradeMode:
        // The loader says only that it runs: one character after the data port.
        return reply + "/L";
    case StatusForm::Full:
        break;
    }
    // The eight flags carry their own "/" at position 5, between status and overflow.
    reply += "/";
    reply.append(status.flags.begin(), status.flags.end());
    return reply + "/" + status.owner + "/" + status.deviceName;
}

std::string FormatRoutingReply(const RoutingInfo& routing) {
    static constexpr char kParityLetters[] = {'*', 'E', 'O', 'M', 'S'};
    // A parity outside 0-4 shows as '?' instead of reading past the table; parity 1 gives 'E'.
    char parity = routing.parity >= 0 && routing.parity < 5 ? kParityLetters[routing.parity] : '?';
    std::string reply = "A" + FormatIpv4(routing.remote.address) + "/" +
                        std::to_string(routing.remote.port) + "/" +
                        std::to_string(routing.ethernetToSerialData) + "/" +
                        std::to_string(routing.ethernetToSerialCapacity) + "/" +
                        std::to_string(routing.serialToEthernetCommitted) + "/" +
                        std::to_string(routing.serialToEthernetData) + "/" +
                        std::to_string(routing.serialToEthernetCapacity) + "/" +
                        std::to_string(routing.baudIndex) + "/";
    // The five port characters follow: for a closed, full-duplex port without flow control, no
    // parity and eight bits they read "*F**8".
    reply += routing.portOpen ? 'O' : '*';
    reply += routing.duplex;
    reply += routing.rtsCtsFlow ? 'R' : '*';
    reply += parity;
    reply += routing.eightBits ? '8' : '7';
    reply += '/';
    // With all four lines high the last group reads "RCTS".
    reply += routing.rtsHigh ? 'R' : '*';
    reply += routing.ctsHigh ? 'C' : '*';
    reply += routing.dtrHigh ? 'T' : '*';
    reply += routing.dsrHigh ? 'S' : '*';
    return reply;
}

} // namespace dsemu
