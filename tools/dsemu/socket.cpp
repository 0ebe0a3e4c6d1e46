#include "tools/dsemu/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dsemu {

namespace {

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

Endpoint FromSockaddr(const sockaddr_in& address) {
    return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

std::string SystemError(const char* what, const Endpoint& endpoint) {
    return std::string(what) + " " + FormatEndpoint(endpoint) + ": " + std::strerror(errno);
}

bool IsTransient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 address = 0;
    std::size_t position = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (position >= text.size() || text[position] != '.')
                return std::nullopt;
            ++position;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            if (++digits > 3)
                return std::nullopt;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (position != text.size())
        return std::nullopt;
    return address;
}

std::string FormatIpv4(Ipv4 address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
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
    return (address >> 24) == 127;
}

bool IsAllowedAddress(NetworkScope scope, Ipv4 address) {
    if (address == 0 || address == 0xFFFFFFFFu)
        return false;
    if ((address >> 28) == 0xE || (address >> 28) == 0xF) // multicast and reserved
        return false;
    return scope == NetworkScope::Host || IsLoopback(address);
}

Socket::~Socket() {
    Close();
}

Socket::Socket(Socket&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void Socket::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<Socket> Socket::OpenBound(NetworkScope scope, int type, const Endpoint& local,
                                        std::string& error) {
    if (!IsAllowedAddress(scope, local.address)) {
        error = "address " + FormatIpv4(local.address) + " is outside the allowed network";
        return std::nullopt;
    }
    const char* kind = type == SOCK_DGRAM ? "UDP" : "TCP";
    Socket socket(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        error = std::string("cannot create a ") + kind + " socket for " + FormatEndpoint(local);
        return std::nullopt;
    }
    // UDP takes no SO_REUSEADDR: an emulator owns its address and port alone, so a second one
    // on the same address fails here instead of sharing the traffic. A TCP listener takes it
    // so that a rebooted emulator listens again while old connections linger in TIME_WAIT.
    if (type == SOCK_STREAM) {
        int on = 1;
        ::setsockopt(socket.m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address = ToSockaddr(local);
    if (::bind(socket.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = SystemError((std::string("cannot bind ") + kind).c_str(), local);
        return std::nullopt;
    }
    return socket;
}

std::optional<Socket> Socket::OpenUdp(NetworkScope scope, const Endpoint& local,
                                      std::string& error) {
    return OpenBound(scope, SOCK_DGRAM, local, error);
}

std::optional<Socket> Socket::OpenTcpListener(NetworkScope scope, const Endpoint& local,
                                              std::string& error) {
    std::optional<Socket> socket = OpenBound(scope, SOCK_STREAM, local, error);
    if (socket && ::listen(socket->m_fd, 8) != 0) {
        error = SystemError("cannot listen on", local);
        return std::nullopt;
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
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) {
        error = SystemError("cannot create a TCP socket for", remote);
        return std::nullopt;
    }
    // The connection leaves from the emulator's own address, as it would from the device.
    sockaddr_in local = ToSockaddr(Endpoint{localAddress, 0});
    if (::bind(socket.m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        error = SystemError("cannot bind the connecting socket to", Endpoint{localAddress, 0});
        return std::nullopt;
    }
    int on = 1;
    ::setsockopt(socket.m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address = ToSockaddr(remote);
    if (::connect(socket.m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        error = SystemError("cannot connect to", remote);
        return std::nullopt;
    }
    return socket;
}

Endpoint Socket::LocalEndpoint() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Endpoint{};
    return FromSockaddr(address);
}

std::optional<Socket> Socket::Accept(Endpoint& peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    Socket socket(fd);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    peer = FromSockaddr(address);
    return socket;
}

bool Socket::FinishConnect(std::string& error) {
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
        result = errno;
    if (result == 0)
        return true;
    error = std::strerror(result);
    return false;
}

IoStatus Socket::SendTo(NetworkScope scope, const Endpoint& destination,
                        std::span<const std::uint8_t> bytes) {
    if (!IsAllowedAddress(scope, destination.address))
        return IoStatus::Failed;
    sockaddr_in address = ToSockaddr(destination);
    ssize_t sent = ::sendto(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (sent >= 0)
        return IoStatus::Done;
    return IsTransient(errno) ? IoStatus::WouldBlock : IoStatus::Failed;
}

std::optional<Datagram> Socket::ReceiveFrom(std::size_t limit) {
    Datagram datagram;
    datagram.bytes.resize(limit);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // MSG_TRUNC makes the kernel report the datagram's real length, so an oversized request is
    // recognised instead of being taken for its first bytes.
    ssize_t received = ::recvfrom(m_fd, datagram.bytes.data(), limit, MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&address), &length);
    if (received < 0)
        return std::nullopt;
    datagram.truncated = static_cast<std::size_t>(received) > limit;
    datagram.bytes.resize(std::min(static_cast<std::size_t>(received), limit));
    datagram.sender = FromSockaddr(address);
    return datagram;
}

IoStatus Socket::Send(std::span<const std::uint8_t> bytes, std::size_t& count) {
    ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
        count = static_cast<std::size_t>(sent);
        return IoStatus::Done;
    }
    return IsTransient(errno) ? IoStatus::WouldBlock : IoStatus::Failed;
}

IoStatus Socket::Receive(std::span<std::uint8_t> buffer, std::size_t& count) {
    ssize_t received = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    if (received > 0) {
        count = static_cast<std::size_t>(received);
        return IoStatus::Done;
    }
    if (received == 0)
        return IoStatus::Closed;
    return IsTransient(errno) ? IoStatus::WouldBlock : IoStatus::Failed;
}

} // namespace dsemu
