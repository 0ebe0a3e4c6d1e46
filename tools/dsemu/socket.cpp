#include "tools/dsemu/socket.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace dsemu {

namespace {

// The receive buffer an emulator's UDP socket asks for (the system doubles it for its own
// bookkeeping and caps it at its limit).
constexpr int kUdpReceiveBuffer = 2 * 1024 * 1024;

vsp::net::Endpoint ToNet(const Endpoint& endpoint) {
    return {endpoint.address, endpoint.port};
}
Endpoint FromNet(const vsp::net::Endpoint& endpoint) {
    return {endpoint.address, endpoint.port};
}

// The socket layer's policy for a scope; the emulator's own rule (IsAllowedAddress) is checked
// first and is the stricter one: it never sends to broadcast or multicast addresses.
const vsp::net::Policy& PolicyOf(NetworkScope scope) {
    static const vsp::net::Policy loopback(vsp::net::Mode::Loopback);
    static const vsp::net::Policy host(vsp::net::Mode::Host);
    return scope == NetworkScope::Host ? host : loopback;
}

std::string SystemError(const char* what, const Endpoint& endpoint, int negativeErrno) {
    return std::string(what) + " " + FormatEndpoint(endpoint) + ": " +
           std::strerror(-negativeErrno);
}

bool IsTransient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 address = 0;
    if (!vsp::net::ParseAddress(std::string(text), &address))
        return std::nullopt;
    return address;
}

std::string FormatIpv4(Ipv4 address) {
    return vsp::net::AddressText(address);
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<Ipv4> address = ParseIpv4(text.substr(0, colon));
    std::optional<std::uint16_t> port = ParsePort(text.substr(colon + 1));
    if (!address || !port)
        return std::nullopt;
    return Endpoint{*address, *port};
}

std::string FormatEndpoint(const Endpoint& endpoint) {
    return FormatIpv4(endpoint.address) + ":" + std::to_string(endpoint.port);
}

bool IsLoopback(Ipv4 address) {
    return vsp::net::IsLoopback(address);
}

bool IsAllowedAddress(NetworkScope scope, Ipv4 address) {
    if (address == 0 || address == 0xFFFFFFFFu)
        return false;
    if ((address >> 28) == 0xE || (address >> 28) == 0xF) // multicast and reserved
        return false;
    return scope == NetworkScope::Host || IsLoopback(address);
}

void Socket::Close() {
    m_socket.Close();
}

std::optional<Socket> Socket::OpenBound(NetworkScope scope, vsp::net::Kind kind,
                                        const Endpoint& local, std::string& error) {
    if (!IsAllowedAddress(scope, local.address)) {
        error = "address " + FormatIpv4(local.address) + " is outside the allowed network";
        return std::nullopt;
    }
    const char* name = kind == vsp::net::Kind::Udp ? "UDP" : "TCP";
    int result = 0;
    Socket socket(vsp::net::Socket::Open(kind, vsp::net::Blocking::No, &result));
    if (!socket.Valid()) {
        error = std::string("cannot create a ") + name + " socket for " + FormatEndpoint(local);
        return std::nullopt;
    }
    // UDP takes no SO_REUSEADDR: an emulator owns its address and port alone, so a second one
    // on the same address fails here instead of sharing the traffic. A TCP listener takes it
    // so that a rebooted emulator listens again while old connections linger in TIME_WAIT.
    if (kind == vsp::net::Kind::Tcp)
        socket.m_socket.SetReuseAddress(true);
    // A port writes its data in bursts of datagrams, as fast as its sends complete. A device
    // server takes them from the network at wire speed; the emulator's thread may be kept off
    // the processor for a while, and the system's default buffer holds only a few hundred
    // small datagrams, so it asks for room for a long burst instead of dropping it.
    if (kind == vsp::net::Kind::Udp)
        socket.m_socket.SetReceiveBuffer(kUdpReceiveBuffer);
    result = socket.m_socket.Bind(PolicyOf(scope), ToNet(local));
    if (result != 0) {
        error = SystemError((std::string("cannot bind ") + name).c_str(), local, result);
        return std::nullopt;
    }
    return socket;
}

std::optional<Socket> Socket::OpenUdp(NetworkScope scope, const Endpoint& local,
                                      std::string& error) {
    return OpenBound(scope, vsp::net::Kind::Udp, local, error);
}

std::optional<Socket> Socket::OpenBroadcastReceiver(std::uint16_t port, std::string& error) {
    Endpoint local{0xFFFFFFFFu, port};
    Socket socket(vsp::net::Socket::Open(vsp::net::Kind::Udp, vsp::net::Blocking::No, nullptr));
    if (!socket.Valid()) {
        error = "cannot create a UDP socket for " + FormatEndpoint(local);
        return std::nullopt;
    }
    // Every emulator of the host (or the namespace) binds the broadcast address: each takes
    // its copy of a broadcast, as each device on a segment does.
    socket.m_socket.SetReuseAddress(true);
    int result = socket.m_socket.Bind(PolicyOf(NetworkScope::Host), ToNet(local));
    if (result != 0) {
        error = SystemError("cannot bind UDP", local, result);
        return std::nullopt;
    }
    return socket;
}

std::optional<Socket> Socket::OpenTcpListener(NetworkScope scope, const Endpoint& local,
                                              std::string& error) {
    std::optional<Socket> socket = OpenBound(scope, vsp::net::Kind::Tcp, local, error);
    if (socket) {
        int result = socket->m_socket.Listen(8);
        if (result != 0) {
            error = SystemError("cannot listen on", local, result);
            return std::nullopt;
        }
    }
    return socket;
}

std::optional<Socket> Socket::StartTcpConnect(NetworkScope scope, Ipv4 localAddress,
                                              const Endpoint& remote, std::string& error) {
    if (!IsAllowedAddress(scope, remote.address) || !IsAllowedAddress(scope, localAddress)) {
        error = "refusing to connect to " + FormatEndpoint(remote) + " from " +
                FormatIpv4(localAddress) + ": outside the allowed network";
        return std::nullopt;
    }
    int result = 0;
    Socket socket(vsp::net::Socket::Open(vsp::net::Kind::Tcp, vsp::net::Blocking::No, &result));
    if (!socket.Valid()) {
        error = SystemError("cannot create a TCP socket for", remote, result);
        return std::nullopt;
    }
    // The connection leaves from the emulator's own address, as it would from the device.
    const vsp::net::Policy& policy = PolicyOf(scope);
    result = socket.m_socket.Bind(policy, ToNet(Endpoint{localAddress, 0}));
    if (result != 0) {
        error =
            SystemError("cannot bind the connecting socket to", Endpoint{localAddress, 0}, result);
        return std::nullopt;
    }
    socket.m_socket.SetNoDelay(true);
    result = socket.m_socket.Connect(policy, ToNet(remote));
    if (result != 0 && result != -EINPROGRESS) {
        error = SystemError("cannot connect to", remote, result);
        return std::nullopt;
    }
    return socket;
}

Endpoint Socket::LocalEndpoint() const {
    vsp::net::Endpoint local;
    if (!Valid() || m_socket.LocalEndpoint(&local) != 0)
        return Endpoint{};
    return FromNet(local);
}

std::optional<Socket> Socket::Accept(Endpoint& peer) {
    vsp::net::Endpoint from;
    Socket socket(m_socket.Accept(vsp::net::Blocking::No, &from, nullptr));
    if (!socket.Valid())
        return std::nullopt;
    socket.m_socket.SetNoDelay(true);
    peer = FromNet(from);
    return socket;
}

bool Socket::FinishConnect(std::string& error) {
    int result = m_socket.TakeError();
    if (result == 0)
        return true;
    error = std::strerror(-result);
    return false;
}

IoStatus Socket::SendTo(NetworkScope scope, const Endpoint& destination,
                        std::span<const std::uint8_t> bytes) {
    if (!IsAllowedAddress(scope, destination.address))
        return IoStatus::Failed;
    long sent = m_socket.SendTo(PolicyOf(scope), bytes.data(), bytes.size(), ToNet(destination));
    if (sent >= 0)
        return IoStatus::Done;
    return IsTransient(static_cast<int>(-sent)) ? IoStatus::WouldBlock : IoStatus::Failed;
}

std::optional<Datagram> Socket::ReceiveFrom(std::size_t limit) {
    // Datagrams land in a buffer of the thread's that is made once, and only their bytes are
    // copied out: a fresh buffer of the whole limit for each would cost far more than the
    // datagram when a stream of them arrives.
    thread_local std::vector<std::uint8_t> landing;
    if (landing.size() < limit)
        landing.resize(limit);
    Datagram datagram;
    vsp::net::Endpoint sender;
    // The socket layer reports a datagram longer than the limit as truncated, so an oversized
    // request is recognised instead of being taken for its first bytes.
    long received = m_socket.ReceiveFrom(landing.data(), limit, &sender, &datagram.truncated);
    if (received < 0)
        return std::nullopt;
    datagram.bytes.assign(landing.begin(), landing.begin() + received);
    datagram.sender = FromNet(sender);
    return datagram;
}

IoStatus Socket::Send(std::span<const std::uint8_t> bytes, std::size_t& count) {
    long sent = m_socket.Send(bytes.data(), bytes.size());
    if (sent >= 0) {
        count = static_cast<std::size_t>(sent);
        return IoStatus::Done;
    }
    return IsTransient(static_cast<int>(-sent)) ? IoStatus::WouldBlock : IoStatus::Failed;
}

IoStatus Socket::Receive(std::span<std::uint8_t> buffer, std::size_t& count) {
    long received = m_socket.Receive(buffer.data(), buffer.size());
    if (received > 0) {
        count = static_cast<std::size_t>(received);
        return IoStatus::Done;
    }
    if (received == 0)
        return IoStatus::Closed;
    return IsTransient(static_cast<int>(-received)) ? IoStatus::WouldBlock : IoStatus::Failed;
}

} // namespace dsemu
