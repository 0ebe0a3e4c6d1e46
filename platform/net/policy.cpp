/*
 * Converts IPv4 addresses to and from dotted text and applies the network policy to datagrams,
 * connections and binds. In loopback mode, a limited broadcast fans out to the configured targets
 * merged with the addresses announced in the folder at that moment.
 */
#include "platform/net/policy.h"

#include "platform/net/announcement.h"

#include <algorithm>
#include <cstdio>

namespace vsp::net {

std::string AddressText(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF,
                  address >> 8 & 0xFF, address & 0xFF);
    return text;
}

std::string EndpointText(const Endpoint& endpoint) {
    return AddressText(endpoint.address) + ":" + std::to_string(endpoint.port);
}

bool ParseAddress(const std::string& text, std::uint32_t* address) {
    std::uint32_t result = 0;
    int octets = 0;
    size_t i = 0;
    while (octets < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        unsigned value = 0;
        size_t digits = 0;
        // Stopping after four digits keeps value from overflowing on a long digit run, and the
        // check below refuses the four-digit octet.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 3 || value > 255)
            return false;
        result = result << 8 | value;
        ++octets;
        if (octets < 4) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
    }
    // Text after the fourth octet, such as ":80", makes the whole text no address.
    if (i != text.size())
        return false;
    *address = result;
    return true;
}

void Policy::SetBroadcastTargets(std::vector<std::uint32_t> targets) {
    m_broadcastTargets = std::move(targets);
}

void Policy::AddBroadcastTarget(std::uint32_t address) {
    if (std::find(m_broadcastTargets.begin(), m_broadcastTargets.end(), address) ==
        m_broadcastTargets.end())
        m_broadcastTargets.push_back(address);
}

void Policy::RemoveBroadcastTarget(std::uint32_t address) {
    std::erase(m_broadcastTargets, address);
}

Route Policy::RouteDatagram(const Endpoint& destination) const {
    Route route;
    // Host mode sends every destination as it is, the limited broadcast included.
    if (ReachesDirectly(destination)) {
        route.targets.push_back(destination);
        return route;
    }
    if (destination.address == kLimitedBroadcast) {
        // The announced addresses are read at each broadcast and merged without duplicates, so
        // each target receives one copy.
        std::vector<std::uint32_t> targets = m_broadcastTargets;
        if (!m_announcementFolder.empty())
            for (std::uint32_t announced : AnnouncedAddresses(m_announcementFolder))
                if (std::find(targets.begin(), targets.end(), announced) == targets.end())
                    targets.push_back(announced);
        for (std::uint32_t target : targets)
            if (IsLoopback(target))
                route.targets.push_back({target, destination.port});
        return route; // no targets: the broadcast reaches nobody, as on an empty network
    }
    route.refusal = "the network policy (loopback mode) refuses " + EndpointText(destination) +
                    ": only 127.0.0.0/8 may be reached";
    return route;
}

std::string Policy::CheckConnect(const Endpoint& destination) const {
    if (ReachesDirectly(destination))
        return {};
    return "the network policy (loopback mode) refuses a connection to " +
           EndpointText(destination) + ": only 127.0.0.0/8 may be reached";
}

std::string Policy::CheckBind(const Endpoint& local) const {
    if (m_mode == Mode::Host || local.address == kAnyAddress || IsLoopback(local.address))
        return {};
    return "the network policy (loopback mode) refuses to bind to " + EndpointText(local);
}

} // namespace vsp::net
