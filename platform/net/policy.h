#pragma once
// The network policy: which destinations the machine's sockets may reach.
//
// Loopback mode (the default, and the only mode tests use): only 127.0.0.0/8 may be a
// destination, and the limited broadcast 255.255.255.255 is delivered as unicast to a
// configured list of loopback addresses (each emulated device server owns its own 127.0.0.x)
// and, when the policy reads an announcement folder, to every emulated device server running on
// this computer (announcement.h).
// Host mode: real addresses and real broadcast, for a real network or a network namespace a
// test made itself. Binding to 0.0.0.0 is allowed in both.
//
// In loopback mode a socket bound to 0.0.0.0 is bound to a loopback address instead: the
// computer's own when it owns one, else 127.0.0.1. Two computers that own addresses never take
// each other's ports (each binds the broadcast port of its device-server exchanges, say), and
// none takes a port on every address of the host.
//
// ICMP sockets may also be withheld from the machine, as an administrator withholds raw sockets
// from a user: programs then see what they see on a host that grants none.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vsp::net {

// An IPv4 endpoint in host byte order (first octet in the most significant byte).
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

constexpr std::uint32_t kAnyAddress = 0;
constexpr std::uint32_t kLimitedBroadcast = 0xFFFFFFFF;
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

constexpr bool IsLoopback(std::uint32_t address) { return (address >> 24) == 127; }
constexpr std::uint32_t MakeAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                    std::uint8_t d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | d;
}
std::string AddressText(std::uint32_t address);
std::string EndpointText(const Endpoint& endpoint);
// Dotted-quad text to an address; false for anything else.
bool ParseAddress(const std::string& text, std::uint32_t* address);

enum class Mode { Loopback, Host };

// Where a datagram goes: the endpoints to send to, or why it may not be sent.
struct Route {
    std::vector<Endpoint> targets;
    std::string refusal; // empty when allowed
    bool Allowed() const { return refusal.empty(); }
};

class Policy {
public:
    Policy() = default;
    explicit Policy(Mode mode) : m_mode(mode) {}

    Mode GetMode() const { return m_mode; }
    // Loopback addresses that receive the limited broadcast in loopback mode.
    void SetBroadcastTargets(std::vector<std::uint32_t> targets);
    void AddBroadcastTarget(std::uint32_t address);
    void RemoveBroadcastTarget(std::uint32_t address);
    std::vector<std::uint32_t> BroadcastTargets() const { return m_broadcastTargets; }
    // The folder whose announced emulators also receive the limited broadcast in loopback
    // mode (read at every broadcast, so that an emulator started later is found); empty: none.
    void SetAnnouncementFolder(std::filesystem::path folder) {
        m_announcementFolder = std::move(folder);
    }
    const std::filesystem::path& GetAnnouncementFolder() const { return m_announcementFolder; }

    // A datagram to `destination`: a broadcast in loopback mode fans out to the targets (with
    // the destination's port); a destination outside 127.0.0.0/8 is refused in loopback mode.
    Route RouteDatagram(const Endpoint& destination) const;
    // Whether a datagram to `destination` goes to it alone, as it is (its route is the
    // destination itself): any destination in host mode, one in 127.0.0.0/8 in loopback mode.
    bool ReachesDirectly(const Endpoint& destination) const {
        return m_mode == Mode::Host || IsLoopback(destination.address);
    }
    // Empty when a stream connection to `destination` is allowed, else the reason.
    std::string CheckConnect(const Endpoint& destination) const;
    // Empty when binding to `local` is allowed (loopback mode: 0.0.0.0 or 127.0.0.0/8).
    std::string CheckBind(const Endpoint& local) const;

    // The computer's own loopback address (0: none); it counts in loopback mode only.
    void SetOwnAddress(std::uint32_t address) { m_ownAddress = address; }
    bool HasOwnAddress() const { return m_ownAddress != 0; }
    // The address the computer's sockets have as their own: in loopback mode its own, else
    // 127.0.0.1; in host mode none (0: they bind where they ask).
    std::uint32_t OwnAddress() const {
        if (m_mode != Mode::Loopback)
            return 0;
        return m_ownAddress != 0 ? m_ownAddress : kLoopbackAddress;
    }
    // Where a bind to `local` binds: 0.0.0.0 becomes the computer's own address in loopback
    // mode.
    Endpoint BoundEndpoint(const Endpoint& local) const {
        if (local.address == kAnyAddress && OwnAddress() != 0)
            return {OwnAddress(), local.port};
        return local;
    }

    // Whether the machine's programs may open ICMP sockets (where the host grants them one).
    void SetIcmpAllowed(bool allowed) { m_icmpAllowed = allowed; }
    bool IcmpAllowed() const { return m_icmpAllowed; }

private:
    Mode m_mode = Mode::Loopback;
    bool m_icmpAllowed = true;
    std::uint32_t m_ownAddress = 0;
    std::vector<std::uint32_t> m_broadcastTargets;
    std::filesystem::path m_announcementFolder;
};

} // namespace vsp::net
