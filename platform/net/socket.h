#pragma once
// The one place that opens OS sockets. Every send and connect goes through the network policy;
// a refused destination fails with EACCES (and the policy's reason) and nothing leaves the
// machine. Calls return 0 or a byte count on success and -errno on failure.

#include "platform/net/policy.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vsp::net {

// Icmp: an ICMP socket whose datagrams carry the IP header when received, as a raw socket's
// do. It is an unprivileged ping socket where the host's net.ipv4.ping_group_range lets the
// process's group open one; such a socket sends and receives echo messages only, so the layer
// adds the IP header to what it receives and gives each echo reply the identifier its request
// carried (the host puts one of its own on the wire). Otherwise it is a raw socket, where the
// process may open one (a privileged process, or one inside a network namespace of its own).
// Where neither can be opened, Open fails (-EPERM or -EACCES): ICMP is unavailable.
enum class Kind { Udp, Tcp, Icmp };
enum class Blocking { Yes, No };

// One datagram of a batch sent with Socket::SendMany.
struct OutgoingDatagram {
    const void* data = nullptr;
    std::size_t length = 0;
    Endpoint destination;
};

// One datagram of a batch received with Socket::ReceiveMany.
struct IncomingDatagram {
    void* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0; // what the buffer holds: a longer datagram is cut at its capacity
    Endpoint source;
};

// One piece of a stream's bytes sent with Socket::SendPieces.
struct OutgoingPiece {
    const void* data = nullptr;
    std::size_t length = 0;
};

class Socket {
public:
    // The most datagrams SendMany, or pieces SendPieces, takes in one call.
    static constexpr std::size_t kMostSentAtOnce = 64;

    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Opens a socket; on failure the result is not open and `error` (if given) says why.
    static Socket Open(Kind kind, Blocking blocking, int* error = nullptr);

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    Kind GetKind() const { return m_kind; }
    // An ICMP socket that is a ping socket rather than a raw one.
    bool IsPingSocket() const { return m_ping; }

    int SetBlocking(Blocking blocking);
    int SetReuseAddress(bool on);
    // Lets several sockets of this process bind one port (a transport address's listener and
    // its connections).
    int SetReusePort(bool on);
    int SetBroadcast(bool on);
    int SetNoDelay(bool on);
    // Asks for a receive buffer of `bytes`; the system may give less (its own limit).
    int SetReceiveBuffer(int bytes);

    int Bind(const Policy& policy, const Endpoint& local);
    // A non-blocking connect returns -EINPROGRESS while it runs.
    int Connect(const Policy& policy, const Endpoint& remote);
    int Listen(int backlog);
    // The accepted socket inherits the blocking mode given.
    Socket Accept(Blocking blocking, Endpoint* peer, int* error);

    // A datagram: a limited broadcast in loopback mode goes to each broadcast target; the
    // result is the length when at least one target took it.
    long SendTo(const Policy& policy, const void* data, std::size_t length,
                const Endpoint& destination);
    // Datagrams in order in one system call (at most kMostSentAtOnce), each to a destination
    // the policy lets through as it is (Policy::ReachesDirectly; the caller checks): how many
    // of the first ones were sent, or -errno when not even the first one was. Not for ICMP.
    // A row of datagrams to one destination and of one size goes down the stack as one message
    // that the system cuts into them (UDP segmentation), unless switched off below.
    long SendMany(const OutgoingDatagram* datagrams, std::size_t count);
    // Whether SendMany lets the system cut rows of datagrams apart; on by default.
    void SetSegmentation(bool on) { m_segmenting = on; }
    long ReceiveFrom(void* buffer, std::size_t capacity, Endpoint* source, bool* truncated);
    // The datagrams waiting, into the buffers given, in few system calls and without waiting
    // for more (at most kMostReceivedAtOnce): how many were received, fewer than `count` only
    // when the socket had no more; -errno when not even one was. Not for ICMP.
    static constexpr std::size_t kMostReceivedAtOnce = 8;
    long ReceiveMany(IncomingDatagram* datagrams, std::size_t count);
    long Send(const void* data, std::size_t length);
    // The pieces one after the other on a stream, in one system call (at most
    // kMostSentAtOnce): the bytes sent, which may end inside any piece, or -errno.
    long SendPieces(const OutgoingPiece* pieces, std::size_t count);
    long Receive(void* buffer, std::size_t capacity);
    // Bytes waiting to be read (a whole datagram's size for UDP).
    long Pending() const;

    // Bytes written to a stream that the peer's TCP has not acknowledged yet (a FIN sent and
    // not acknowledged counts one), or -errno. Still answers once the connection broke, until
    // the socket closes.
    long Unacknowledged() const;

    // Graceful half-close of the sending side.
    int ShutdownSend();
    // Closes with a reset instead of a graceful close.
    void Abort();
    void Close();

    int LocalEndpoint(Endpoint* local) const;
    int PeerEndpoint(Endpoint* peer) const;
    // The pending socket error (SO_ERROR) as -errno, 0 when none.
    int TakeError() const;

    // The reason the last policy refusal gave, for error texts.
    const std::string& LastRefusal() const { return m_lastRefusal; }

private:
    // An echo request sent through a ping socket: what its reply is known by, and the
    // identifier the sender gave it.
    struct EchoSent {
        std::uint32_t address = 0;
        std::uint16_t sequence = 0;
        std::uint64_t payloadPrefix = 0;
        std::uint16_t identifier = 0;
    };

    Socket(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}
    static Socket OpenIcmp(Blocking blocking, int* error);
    void NoteEchoRequest(const void* data, std::size_t length, std::uint32_t address);
    // One sendto: the count sent, or -errno.
    long SendOne(const void* data, std::size_t length, const Endpoint& target);
    // One sendmmsg of the datagrams (at most kMostSentAtOnce): how many were sent, or -errno.
    long SendMessages(const OutgoingDatagram* datagrams, std::size_t count, bool segment);
    long ReceivePing(void* buffer, std::size_t capacity, Endpoint* source, bool* truncated);

    int m_fd = -1;
    Kind m_kind = Kind::Udp;
    bool m_ping = false;
    bool m_segmenting = true; // until switched off, or the system refuses to cut a message
    std::vector<EchoSent> m_echoes; // ping sockets: the latest requests, oldest first
    std::string m_lastRefusal;
};

} // namespace vsp::net
