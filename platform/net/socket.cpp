/*
 * Wraps IPv4 socket descriptors so that every call returns 0, a count or -errno. Bind, Connect and
 * SendTo ask the Policy first, keep its refusal text in m_lastRefusal and fail with -EACCES before
 * any system call. A ping socket keeps a bounded list of sent echo requests: SendTo records each
 * through NoteEchoRequest, and ReceiveFrom passes replies to ReceivePing, which restores the
 * request's identifier and writes an IP header in front. SendMany and ReceiveMany batch datagrams
 * into one sendmmsg or recvmmsg, and SendMessages groups equal-length rows for UDP segmentation
 * until the system refuses it.
 */
#include "platform/net/socket.h"

#include <algorithm>
#include <array>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace vsp::net {

namespace {

// Endpoint holds address and port in host order; both are converted to network order here, and
// FromSockaddr reverses it.
sockaddr_in ToSockaddr(const Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

Endpoint FromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// The option goes down as an int, so a bool argument becomes 0 or 1; returns 0 or -errno.
int SetOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : -errno;
}

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;
// An echo message starts with type, code, a 16-bit checksum, identifier and sequence, 8 bytes in
// all; the IP header ReceivePing writes has no options, hence 20.
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kIpHeaderSize = 20;
// Echo requests remembered per ping socket to give their replies their identifiers back.
constexpr std::size_t kEchoesKept = 256;

// Big-endian 16-bit read, the order the wire uses for identifier, sequence and checksum.
std::uint16_t Read16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Packs up to the first 8 payload bytes after the ICMP header, big-endian, so a reply can be
// matched to its request by content: payload bytes 01 02 give 0x0102, and an empty payload gives
// 0.
std::uint64_t PayloadPrefix(const std::uint8_t* message, std::size_t length) {
    std::uint64_t prefix = 0;
    for (std::size_t index = kIcmpHeaderSize; index < length && index < kIcmpHeaderSize + 8;
         ++index)
        prefix = prefix << 8 | message[index];
    return prefix;
}

// The Internet checksum (one's-complement sum of 16-bit words).
std::uint16_t Checksum(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t index = 0; index + 1 < length; index += 2)
        sum += Read16(bytes + index);
    // An odd trailing byte counts as the high half of a word padded with zero.
    if (length % 2 != 0)
        sum += static_cast<std::uint32_t>(bytes[length - 1]) << 8;
    // Carries fold back into the low 16 bits until none remain: 0x1FFFE becomes 0xFFFF, whose
    // complement 0 is returned.
    while (sum >> 16 != 0)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

} // namespace

Socket::~Socket() {
    Close();
}

// The source is left with fd -1 and m_ping false, so its destructor closes nothing and it no
// longer rewrites echo replies.
Socket::Socket(Socket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_kind(other.m_kind),
      m_ping(std::exchange(other.m_ping, false)), m_segmenting(other.m_segmenting),
      m_echoes(std::move(other.m_echoes)),
      m_lastRefusal(std::move(other.m_lastRefusal)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before taking over the other's; the self check keeps a
        // self-move from closing the descriptor being kept.
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_kind = other.m_kind;
        m_ping = std::exchange(other.m_ping, false);
        m_segmenting = other.m_segmenting;
        m_echoes = std::move(other.m_echoes);
        m_lastRefusal = std::move(other.m_lastRefusal);
    }
    return *this;
}

Socket Socket::Open(Kind kind, Blocking blocking, int* error) {
    if (kind == Kind::Icmp)
        return OpenIcmp(blocking, error);
    int type = (kind == Kind::Udp   ? SOCK_DGRAM
                : kind == Kind::Tcp ? SOCK_STREAM
                                    : SOCK_RAW) |
               SOCK_CLOEXEC;
    if (blocking == Blocking::No)
        type |= SOCK_NONBLOCK;
    int fd = ::socket(AF_INET, type, kind == Kind::Icmp ? IPPROTO_ICMP : 0);
    if (fd < 0) {
        if (error)
            *error = -errno;
        return Socket();
    }
    if (error)
        *error = 0;
    return Socket(fd, kind);
}

Socket Socket::OpenIcmp(Blocking blocking, int* error) {
    int flags = SOCK_CLOEXEC | (blocking == Blocking::No ? SOCK_NONBLOCK : 0);
    // The unprivileged ping socket first, where the host's group range allows one; a raw
    // socket otherwise (a privileged process, or one inside a network namespace of its own).
    bool ping = true;
    // If the ping socket cannot be opened its error is dropped, and only the raw socket's errno is
    // reported.
    int fd = ::socket(AF_INET, SOCK_DGRAM | flags, IPPROTO_ICMP);
    if (fd < 0) {
        ping = false;
        fd = ::socket(AF_INET, SOCK_RAW | flags, IPPROTO_ICMP);
    }
    if (fd < 0) {
        if (error)
            *error = -errno;
        return Socket();
    }
    if (error)
        *error = 0;
    Socket socket(fd, Kind::Icmp);
    socket.m_ping = ping;
    return socket;
}

void Socket::NoteEchoRequest(const void* data, std::size_t length, std::uint32_t address) {
    const auto* message = static_cast<const std::uint8_t*>(data);
    if (length < kIcmpHeaderSize || message[0] != kEchoRequest)
        return;
    // At kEchoesKept entries the oldest is dropped first, so a reply to a request that old is
    // passed on with the identifier the host wrote.
    if (m_echoes.size() >= kEchoesKept)
        m_echoes.erase(m_echoes.begin());
    // Stores the destination, the sequence (bytes 6-7), the payload prefix and the sender's
    // identifier (bytes 4-5).
    m_echoes.push_back(
        {address, Read16(message + 6), PayloadPrefix(message, length), Read16(message + 4)});
}

long Socket::ReceivePing(void* buffer, std::size_t capacity, Endpoint* source, bool* truncated) {
    // A ping socket delivers the ICMP message alone: it goes behind an IP header of our own,
    // so that the caller reads what a raw socket would give.
    std::vector<std::uint8_t> room(kIpHeaderSize + std::min<std::size_t>(capacity, 65535));
    std::uint8_t* message = room.data();
    std::uint8_t* icmp = message + kIpHeaderSize;
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    ssize_t received = ::recvfrom(m_fd, icmp, room.size() - kIpHeaderSize, 0,
                                  reinterpret_cast<sockaddr*>(&address), &addressLength);
    if (received < 0)
        return -errno;
    Endpoint from = FromSockaddr(address);
    auto length = static_cast<std::size_t>(received);
    // Only echo replies are matched; other ICMP messages pass through with their bytes as
    // received.
    if (length >= kIcmpHeaderSize && icmp[0] == kEchoReply) {
        std::uint64_t prefix = PayloadPrefix(icmp, length);
        std::uint16_t sequence = Read16(icmp + 6);
        // Newest first, matched by source address, sequence and payload prefix, since the
        // identifier on the wire is not the one sent.
        for (auto sent = m_echoes.rbegin(); sent != m_echoes.rend(); ++sent) {
            if (sent->address != from.address || sent->sequence != sequence ||
                sent->payloadPrefix != prefix)
                continue;
            icmp[4] = static_cast<std::uint8_t>(sent->identifier >> 8);
            icmp[5] = static_cast<std::uint8_t>(sent->identifier);
            // The checksum field is zeroed before summing the message, then filled with the new
            // sum, because the identifier changed.
            icmp[2] = icmp[3] = 0;
            std::uint16_t sum = Checksum(icmp, length);
            icmp[2] = static_cast<std::uint8_t>(sum >> 8);
            icmp[3] = static_cast<std::uint8_t>(sum);
            // std::next(sent).base() is the forward iterator to the element sent points at, so the
            // matched request is removed and cannot match a second reply.
            m_echoes.erase(std::next(sent).base());
            break;
        }
    }
    // The total length counts the 20-byte header: a 64-byte reply gives 84. The header checksum
    // and the destination address stay zero.
    std::size_t total = kIpHeaderSize + length;
    std::memset(message, 0, kIpHeaderSize);
    message[0] = 0x45; // version 4, five 32-bit words
    message[2] = static_cast<std::uint8_t>(total >> 8);
    message[3] = static_cast<std::uint8_t>(total);
    message[8] = 64; // time to live
    message[9] = IPPROTO_ICMP;
    for (int index = 0; index < 4; ++index)
        message[12 + index] = static_cast<std::uint8_t>(from.address >> (24 - 8 * index));
    if (source)
        *source = from;
    // Truncation compares the whole datagram, header included, with the caller's capacity; the
    // copy below keeps its first capacity bytes.
    if (truncated)
        *truncated = total > capacity;
    std::size_t kept = std::min(total, capacity);
    std::memcpy(buffer, message, kept);
    return static_cast<long>(kept);
}

int Socket::SetBlocking(Blocking blocking) {
    int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0)
        return -errno;
    flags = blocking == Blocking::No ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(m_fd, F_SETFL, flags) == 0 ? 0 : -errno;
}

int Socket::SetReuseAddress(bool on) {
    return SetOption(m_fd, SOL_SOCKET, SO_REUSEADDR, on);
}
int Socket::SetReusePort(bool on) {
    return SetOption(m_fd, SOL_SOCKET, SO_REUSEPORT, on);
}
int Socket::SetReceiveBuffer(int bytes) {
    return SetOption(m_fd, SOL_SOCKET, SO_RCVBUF, bytes);
}
int Socket::SetBroadcast(bool on) {
    return SetOption(m_fd, SOL_SOCKET, SO_BROADCAST, on);
}
int Socket::SetNoDelay(bool on) {
    return SetOption(m_fd, IPPROTO_TCP, TCP_NODELAY, on);
}

// The bind goes to the endpoint the policy maps local to, not necessarily local itself; a refusal
// returns before any system call.
int Socket::Bind(const Policy& policy, const Endpoint& local) {
    m_lastRefusal = policy.CheckBind(local);
    if (!m_lastRefusal.empty())
        return -EACCES;
    sockaddr_in address = ToSockaddr(policy.BoundEndpoint(local));
    return ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : -errno;
}

// A refusal is stored for LastRefusal and the connect is never attempted; a permitted connect
// clears the stored reason.
int Socket::Connect(const Policy& policy, const Endpoint& remote) {
    m_lastRefusal = policy.CheckConnect(remote);
    if (!m_lastRefusal.empty())
        return -EACCES;
    sockaddr_in address = ToSockaddr(remote);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : -errno;
}

int Socket::Listen(int backlog) {
    return ::listen(m_fd, backlog) == 0 ? 0 : -errno;
}

Socket Socket::Accept(Blocking blocking, Endpoint* peer, int* error) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int flags = SOCK_CLOEXEC | (blocking == Blocking::No ? SOCK_NONBLOCK : 0);
    int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&address), &length, flags);
    if (fd < 0) {
        if (error)
            *error = -errno;
        return Socket();
    }
    if (error)
        *error = 0;
    if (peer)
        *peer = FromSockaddr(address);
    return Socket(fd, Kind::Tcp);
}

long Socket::SendTo(const Policy& policy, const void* data, std::size_t length,
                    const Endpoint& destination) {
    // The common case, a datagram to the destination alone, is sent without building a route.
    if (policy.ReachesDirectly(destination)) {
        m_lastRefusal.clear();
        if (m_ping)
            NoteEchoRequest(data, length, destination.address);
        return SendOne(data, length, destination);
    }
    Route route = policy.RouteDatagram(destination);
    m_lastRefusal = route.refusal;
    if (!route.Allowed())
        return -EACCES;
    if (route.targets.empty())
        return static_cast<long>(length); // a broadcast nobody listens to
    // The echo request is recorded once, under the first target's address, however many targets
    // follow.
    if (m_ping)
        NoteEchoRequest(data, length, route.targets.front().address);
    // The result is the last success, or the last failure when none succeeded: targets failing
    // -ENETUNREACH then sending 100 bytes give 100.
    long result = -EHOSTUNREACH;
    for (const Endpoint& target : route.targets) {
        long sent = SendOne(data, length, target);
        if (sent >= 0)
            result = sent;
        else if (result < 0)
            result = sent;
    }
    return result;
}

long Socket::SendOne(const void* data, std::size_t length, const Endpoint& target) {
    sockaddr_in address = ToSockaddr(target);
    ssize_t sent = ::sendto(m_fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                            sizeof address);
    return sent >= 0 ? static_cast<long>(sent) : -errno;
}

long Socket::SendMany(const OutgoingDatagram* datagrams, std::size_t count) {
    m_lastRefusal.clear();
    // A single datagram goes through plain sendto, and a success is reported as one datagram, not
    // its byte count.
    if (count == 1) {
        long sent = SendOne(datagrams[0].data, datagrams[0].length, datagrams[0].destination);
        return sent >= 0 ? 1 : sent;
    }
    count = std::min(count, kMostSentAtOnce);
    if (m_segmenting) {
        long sent = SendMessages(datagrams, count, true);
        // A system or a route that cannot cut datagrams apart (a segment above the path's
        // MTU, no checksum offload) refuses the whole call: this socket sends one by one.
        if (sent != -EINVAL && sent != -EIO && sent != -ENOPROTOOPT && sent != -EOPNOTSUPP)
            return sent;
        // The switch-off lasts for this socket's lifetime, and the same batch is resent
        // unsegmented, so no datagram is lost to the refusal.
        m_segmenting = false;
    }
    return SendMessages(datagrams, count, false);
}

// With `segment`, datagrams in a row to one destination and of one length (the last of a row
// may be shorter) go down the stack as one message that the system cuts into those datagrams
// (UDP segmentation): a row costs one pass through routing, the device and the receiving
// socket's queue instead of one per datagram. The receiver gets the same datagrams. Without,
// each datagram is a message of its own.
long Socket::SendMessages(const OutgoingDatagram* datagrams, std::size_t count, bool segment) {
    // The IP length field bounds a message before it is cut; the system cuts one into at most
    // 64 datagrams, no fewer than a call of SendMany holds.
    constexpr std::size_t kMostSegmentedBytes = 65000;
    static_assert(kMostSentAtOnce <= 64);
    struct Control {
        alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(std::uint16_t))];
    };
    std::array<mmsghdr, kMostSentAtOnce> messages;
    std::array<std::size_t, kMostSentAtOnce> datagramsOf;
    std::array<iovec, kMostSentAtOnce> pieces;
    std::array<sockaddr_in, kMostSentAtOnce> addresses;
    std::array<Control, kMostSentAtOnce> controls;
    std::size_t messageCount = 0;
    // Example: lengths 1200, 1200, 1200, 800, 1200 to one destination give two messages, four
    // datagrams with segment size 1200 (4400 bytes) and then one of 1200; another destination or a
    // longer datagram also ends a row.
    for (std::size_t first = 0; first < count; ++messageCount) {
        const OutgoingDatagram& head = datagrams[first];
        std::size_t bytes = head.length;
        std::size_t next = first + 1;
        // An empty datagram is always a message of its own and ends no row it follows, since rows
        // skip empty ones.
        if (segment && head.length != 0)
            while (next < count && datagrams[next].destination == head.destination &&
                   datagrams[next].length != 0 && datagrams[next].length <= head.length &&
                   bytes + datagrams[next].length <= kMostSegmentedBytes) {
                bytes += datagrams[next].length;
                if (datagrams[next++].length < head.length)
                    break; // only the last segment may be shorter
            }
        // Each datagram keeps its iovec at its own index, so a message points at a run of pieces
        // and the system sends their concatenation.
        for (std::size_t i = first; i < next; ++i)
            pieces[i] = {const_cast<void*>(datagrams[i].data), datagrams[i].length};
        std::size_t m = messageCount;
        addresses[m] = ToSockaddr(head.destination);
        messages[m] = {};
        messages[m].msg_hdr.msg_name = &addresses[m];
        messages[m].msg_hdr.msg_namelen = sizeof addresses[m];
        messages[m].msg_hdr.msg_iov = &pieces[first];
        messages[m].msg_hdr.msg_iovlen = next - first;
        // Only a message of two or more datagrams carries the UDP_SEGMENT control message, whose
        // segment size is the head's length.
        if (next - first > 1) {
            messages[m].msg_hdr.msg_control = controls[m].bytes;
            messages[m].msg_hdr.msg_controllen = sizeof controls[m].bytes;
            cmsghdr* header = CMSG_FIRSTHDR(&messages[m].msg_hdr);
            header->cmsg_level = SOL_UDP;
            header->cmsg_type = UDP_SEGMENT;
            header->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            auto segmentSize = static_cast<std::uint16_t>(head.length);
            std::memcpy(CMSG_DATA(header), &segmentSize, sizeof segmentSize);
        }
        // sendmmsg counts messages, so datagramsOf maps each message back to the datagrams it
        // holds.
        datagramsOf[m] = next - first;
        first = next;
    }
    int sent = ::sendmmsg(m_fd, messages.data(), static_cast<unsigned>(messageCount), MSG_NOSIGNAL);
    if (sent < 0)
        return -errno;
    std::size_t datagramsSent = 0;
    // A partial send counts only the datagrams of the messages the system took, which are always
    // the first ones in order.
    for (int m = 0; m < sent; ++m)
        datagramsSent += datagramsOf[static_cast<std::size_t>(m)];
    return static_cast<long>(datagramsSent);
}

long Socket::ReceiveFrom(void* buffer, std::size_t capacity, Endpoint* source, bool* truncated) {
    if (m_ping)
        return ReceivePing(buffer, capacity, source, truncated);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // MSG_TRUNC makes recvfrom return the datagram's full length, which shows truncation; the
    // return is capped at capacity, since only that much was copied.
    ssize_t received = ::recvfrom(m_fd, buffer, capacity, MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&address), &length);
    if (received < 0)
        return -errno;
    if (source)
        *source = FromSockaddr(address);
    if (truncated)
        *truncated = static_cast<std::size_t>(received) > capacity;
    return static_cast<long>(static_cast<std::size_t>(received) > capacity ? capacity : received);
}

long Socket::ReceiveMany(IncomingDatagram* datagrams, std::size_t count) {
    count = std::min(count, kMostReceivedAtOnce);
    std::array<mmsghdr, kMostReceivedAtOnce> messages;
    std::array<iovec, kMostReceivedAtOnce> pieces;
    std::array<sockaddr_in, kMostReceivedAtOnce> addresses;
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i] = {datagrams[i].buffer, datagrams[i].capacity};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &addresses[i];
        messages[i].msg_hdr.msg_namelen = sizeof addresses[i];
        messages[i].msg_hdr.msg_iov = &pieces[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // The system stops at the first datagram that is not there, and reports a failure after
    // the first datagram at the next call.
    int received =
        ::recvmmsg(m_fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received < 0)
        return -errno;
    for (int i = 0; i < received; ++i) {
        IncomingDatagram& datagram = datagrams[i];
        // The length is kept within the buffer's capacity, and the source is decoded from the
        // address the system filled in.
        datagram.length = std::min<std::size_t>(messages[i].msg_len, datagram.capacity);
        datagram.source = FromSockaddr(addresses[i]);
    }
    return received;
}

long Socket::Send(const void* data, std::size_t length) {
    ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
    return sent < 0 ? -errno : static_cast<long>(sent);
}

long Socket::SendPieces(const OutgoingPiece* pieces, std::size_t count) {
    // One piece goes through plain send; more are gathered into one sendmsg, and any past
    // kMostSentAtOnce are not sent.
    if (count == 1)
        return Send(pieces[0].data, pieces[0].length);
    count = std::min(count, kMostSentAtOnce);
    std::array<iovec, kMostSentAtOnce> vectors;
    for (std::size_t i = 0; i < count; ++i)
        vectors[i] = {const_cast<void*>(pieces[i].data), pieces[i].length};
    msghdr message{};
    message.msg_iov = vectors.data();
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
    return sent < 0 ? -errno : static_cast<long>(sent);
}

long Socket::Receive(void* buffer, std::size_t capacity) {
    ssize_t received = ::recv(m_fd, buffer, capacity, 0);
    return received < 0 ? -errno : static_cast<long>(received);
}

long Socket::Pending() const {
    if (m_kind != Kind::Tcp) {
        // The size of the next datagram, empty ones included (peek with truncation).
        char probe;
        // A one-byte peek with MSG_TRUNC returns the next datagram's full size without consuming
        // it; MSG_DONTWAIT gives -EAGAIN when none waits, rather than blocking.
        ssize_t size = ::recv(m_fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (size >= 0 && m_ping)
            size += static_cast<ssize_t>(kIpHeaderSize); // the header this layer adds
        return size < 0 ? -errno : static_cast<long>(size);
    }
    int bytes = 0;
    return ::ioctl(m_fd, FIONREAD, &bytes) == 0 ? bytes : -errno;
}

long Socket::Unacknowledged() const {
    int bytes = 0;
    return ::ioctl(m_fd, SIOCOUTQ, &bytes) == 0 ? bytes : -errno;
}

int Socket::ShutdownSend() {
    return ::shutdown(m_fd, SHUT_WR) == 0 ? 0 : -errno;
}

void Socket::Abort() {
    if (m_fd < 0)
        return;
    // A linger of zero seconds makes the close that follows send a reset and drop unsent data.
    linger reset{1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
}

void Socket::Close() {
    // Setting m_fd to -1 makes a second call, and the destructor after it, close nothing.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int Socket::LocalEndpoint(Endpoint* local) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -errno;
    *local = FromSockaddr(address);
    return 0;
}

int Socket::PeerEndpoint(Endpoint* peer) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -errno;
    *peer = FromSockaddr(address);
    return 0;
}

int Socket::TakeError() const {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a second call returns 0 until a new error arises.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return -errno;
    return -error;
}

} // namespace vsp::net
