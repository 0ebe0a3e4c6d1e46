#pragma once
// The emulator's only contact with the network: IPv4 addresses, the rule of where it may send,
// and small owning wrappers over non-blocking sockets of the project's socket layer
// (platform/net). The protocol code sees only this file.

#include "platform/net/socket.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dsemu {

// An IPv4 address in host byte order, the first octet in the most significant byte.
using Ipv4 = std::uint32_t;

struct Endpoint {
    Ipv4 address = 0;
    std::uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

// Strict dotted decimal: four numbers 0-255, nothing before or after.
std::optional<Ipv4> ParseIpv4(std::string_view text);
std::string FormatIpv4(Ipv4 address);
// A decimal port 0-65535, nothing else.
std::optional<std::uint16_t> ParsePort(std::string_view text);
// "a.b.c.d:port".
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string FormatEndpoint(const Endpoint& endpoint);

bool IsLoopback(Ipv4 address);

// Where the emulator may send and bind. In loopback scope only 127.0.0.0/8 is reachable; host
// scope (a device server on a real network, chosen explicitly) reaches any unicast address.
// Broadcast, multicast and 0.0.0.0 are never destinations.
enum class NetworkScope { Loopback, Host };
bool IsAllowedAddress(NetworkScope scope, Ipv4 address);

enum class IoStatus { Done, WouldBlock, Closed, Failed };

// Datagrams a port takes from its socket per readiness, so a flood cannot hold the loop.
constexpr int kDatagramsPerWake = 64;

struct Datagram {
    std::vector<std::uint8_t> bytes;
    Endpoint sender;
    bool truncated = false; // the datagram was longer than the limit given to ReceiveFrom
};

// One non-blocking socket, closed with its owner. Moves, never copies.
class Socket {
public:
    Socket() = default;

    // Each opener checks the address against the scope and reports a readable reason on failure.
    static std::optional<Socket> OpenUdp(NetworkScope scope, const Endpoint& local,
                                         std::string& error);
    // Host scope only: a datagram socket that receives the limited broadcast to `port` (every
    // emulator of the host gets its own copy); it never sends.
    static std::optional<Socket> OpenBroadcastReceiver(std::uint16_t port, std::string& error);
    static std::optional<Socket> OpenTcpListener(NetworkScope scope, const Endpoint& local,
                                                 std::string& error);
    // Starts a connection from `localAddress` (any port); it completes when the socket turns
    // writable, and FinishConnect tells how it ended.
    static std::optional<Socket> StartTcpConnect(NetworkScope scope, Ipv4 localAddress,
                                                 const Endpoint& remote, std::string& error);

    bool Valid() const { return m_socket.IsOpen(); }
    int Descriptor() const { return m_socket.Fd(); }
    Endpoint LocalEndpoint() const;
    void Close();

    // Listening sockets.
    std::optional<Socket> Accept(Endpoint& peer);
    // Connecting sockets: false with a reason when the connection failed.
    bool FinishConnect(std::string& error);

    // Datagram sockets. SendTo refuses a destination outside the scope.
    IoStatus SendTo(NetworkScope scope, const Endpoint& destination,
                    std::span<const std::uint8_t> bytes);
    std::optional<Datagram> ReceiveFrom(std::size_t limit);

    // Stream sockets: `count` receives the bytes moved when the status is Done.
    IoStatus Send(std::span<const std::uint8_t> bytes, std::size_t& count);
    IoStatus Receive(std::span<std::uint8_t> buffer, std::size_t& count);

private:
    explicit Socket(vsp::net::Socket socket) : m_socket(std::move(socket)) {}
    static std::optional<Socket> OpenBound(NetworkScope scope, vsp::net::Kind kind,
                                           const Endpoint& local, std::string& error);
    vsp::net::Socket m_socket;
};

} // namespace dsemu
