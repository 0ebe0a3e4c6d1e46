#pragma once
// The one place that opens OS sockets. Every send and connect goes through the network policy;
// a refused destination fails with EACCES (and the policy's reason) and nothing leaves the
// machine. Calls return 0 or a byte count on success and -errno on failure.

#include "platform/net/policy.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vsp::net {

// Icmp: a raw ICMP socket (datagrams carry the IP header when received); the host may refuse
// it to an unprivileged process (-EPERM).
enum class Kind { Udp, Tcp, Icmp };
enum class Blocking { Yes, No };

class Socket {
public:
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

    int SetBlocking(Blocking blocking);
    int SetReuseAddress(bool on);
    // Lets several sockets of this process bind one port (a transport address's listener and
    // its connections).
    int SetReusePort(bool on);
    int SetBroadcast(bool on);
    int SetNoDelay(bool on);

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
    long ReceiveFrom(void* buffer, std::size_t capacity, Endpoint* source, bool* truncated);
    long Send(const void* data, std::size_t length);
    long Receive(void* buffer, std::size_t capacity);
    // Bytes waiting to be read (a whole datagram's size for UDP).
    long Pending() const;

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
    Socket(int fd, Kind kind) : m_fd(fd), m_kind(kind) {}
    int m_fd = -1;
    Kind m_kind = Kind::Udp;
    std::string m_lastRefusal;
};

} // namespace vsp::net
