#pragma once
// Sockets of the port core, supplied by the binding: the framework's CUdpSocket and CTcpSocket
// over TDI on Windows 2000/XP, the VTDI client on Windows 9x. The transports, the on-the-fly
// command channel and the MAC lookup use only these interfaces, so one source serves both
// drivers.
//
// Concurrency: the operations that wait (Connect, Send and SendTo at the send gate, Receive,
// Disconnect) run only in the port's worker. Indications reach the socket's client in the
// network's indication context (DISPATCH_LEVEL on Windows 2000/XP), concurrently with the
// worker's requests; a client may only take leaf locks, store state, post records, queue
// work items and signal the worker there. The end of an acknowledgement watch reaches the
// client the same way. Destroying a socket waits until an indication (or a watch's end) that
// is running has returned, so a client may free what its indications use right after.

#include "driver/core/ip_endpoint.h"
#include "driver/core/status_codes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

// The send limit of every command and lookup send: how long a send may wait for room in the
// socket's send gate. A TCP data send waits for room as long as its connection lives (the
// transport's own bound).
constexpr std::uint32_t kSendLimit = 5000;
// The longest a TCP receive waits: it asks for bytes the transport holds and finds them at
// once; one that finds none (the connection ended meanwhile) ends with none after this long.
constexpr std::uint32_t kReceiveLimit = 1000;

class ICoreUdpSocketClient {
public:
    // One whole datagram arrived (empty ones included). False refuses it (the transport then
    // hears "data not accepted").
    virtual bool OnReceiveDatagram(const IpEndpoint& source,
                                   std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ICoreUdpSocketClient() = default;
};

class ICoreUdpSocket {
public:
    // Closes the socket.
    virtual ~ICoreUdpSocket() = default;
    // Binds the local port (0: any) on all local addresses and enables the receive-datagram
    // event; false with the reason in Status().
    virtual bool Open(std::uint16_t localPort) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Sends one datagram from a private copy, waiting up to `timeout` ms for the send gate.
    // False when it could not be handed to the network (the reason in Status()).
    virtual bool SendTo(const IpEndpoint& destination, std::span<const std::uint8_t> bytes,
                        std::uint32_t timeout) = 0;
    virtual PortStatus Status() const = 0;
};

// Event handlers a TCP socket installs when it opens (a bit set).
enum TcpSocketEvents : std::uint32_t {
    kTcpConnectEvent = 1,    // incoming connections (a listening socket)
    kTcpDisconnectEvent = 2, // the peer released or aborted the connection
    kTcpReceiveEvent = 4,    // received data are indicated
};

enum class ConnectResult { Connected, TimedOut, Refused, Failed };

enum class DisconnectMode {
    Release, // graceful: waits for the peer's confirmation, then aborts when none came
    Abort,   // at once, with a reset
    Confirm, // confirms a release that the peer started
    // Graceful without waiting: the release follows what was sent, the connection ends here,
    // and the socket's endpoint closes behind it without a reset. For a caller that knows the
    // peer has everything (it acknowledged it) and need not hear the peer's own release.
    ReleaseNow,
};

// How a connection ended that the port did not end: the peer released it, the peer reset it,
// or TCP gave it up (the peer stopped acknowledging, the network said it cannot be reached).
enum class PeerDisconnect { Released, Aborted, GivenUp };

class ICoreTcpSocketClient {
public:
    // A peer connects to a listening socket. To accept, the client takes the socket's prepared
    // accept request (ICoreTcpSocket::TakePreparedAccept) and returns true; false refuses.
    virtual bool OnConnect(const IpEndpoint& remote) = 0;
    // The accepted connection is established (or failed); `remote` is 0.0.0.0:0 when the
    // transport gave no IPv4 address.
    virtual void OnAcceptComplete(bool success, const IpEndpoint& remote) = 0;
    virtual void OnDisconnect(PeerDisconnect how) = 0;
    // Data arrived: `indicated` are the first bytes of the `available` ones not yet received.
    // Returns how many of the indicated bytes were taken; the rest stay with the transport for
    // a later Receive.
    virtual std::uint32_t OnReceive(std::span<const std::uint8_t> indicated,
                                    std::uint32_t available) = 0;
    // The watch the client started (ICoreTcpSocket::WatchAcknowledgement) ended: the peer
    // acknowledged enough, or the connection ended.
    virtual void OnAcknowledged() = 0;

protected:
    ~ICoreTcpSocketClient() = default;
};

class ICoreTcpSocket {
public:
    // Closes the socket (a prepared accept request is withdrawn).
    virtual ~ICoreTcpSocket() = default;
    // Binds the local port (0: any) and installs the handlers of `events`; false with the
    // reason in Status().
    virtual bool Open(std::uint16_t localPort, std::uint32_t events) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Connects to `remote`, waiting up to `timeout` ms.
    virtual ConnectResult Connect(const IpEndpoint& remote, std::uint32_t timeout) = 0;
    // Sends from a private copy, waiting up to `timeout` ms for the send gate.
    virtual bool Send(std::span<const std::uint8_t> bytes, std::uint32_t timeout) = 0;
    // Receives up to the buffer's size of the bytes the client did not take; the count. Waits
    // at most kReceiveLimit ms for bytes when the transport holds none.
    virtual std::uint32_t Receive(std::span<std::uint8_t> buffer) = 0;
    // Ends the connection; Release half-closes behind the sends under way and waits for the
    // peer's answer, `timeout` ms for the whole, then aborts. True when the connection ended
    // gracefully: a Release the peer answered (everything sent reached it), a Confirm, or a
    // ReleaseNow whose release went out.
    virtual bool Disconnect(DisconnectMode mode, std::uint32_t timeout) = 0;
    // How many bytes of what the connection was sent its peer's TCP has not acknowledged yet
    // (queued sends included); once the connection ended (a reset by the peer too), that count
    // as it ended, until the next connection. Empty when the transport cannot tell.
    virtual std::optional<std::uint32_t> Unacknowledged() = 0;
    // Has the client told (OnAcknowledged) once fewer than `below` of those bytes are left
    // unacknowledged, or the connection ended; at once when that is so already. One watch at
    // a time: while one is out, this starts none (that one's end tells the client). False when
    // the transport cannot tell: nothing will be told.
    virtual bool WatchAcknowledgement(std::uint32_t below) = 0;
    // Prepares the accept request for the next incoming connection (one at a time).
    virtual bool PrepareAccept() = 0;
    // Only inside the client's OnConnect: hands the prepared accept request to the transport;
    // false when none was prepared.
    virtual bool TakePreparedAccept() = 0;
    // A graceful disconnect removes the disconnect handler; this installs it again.
    virtual bool EnableDisconnectEvent() = 0;
    virtual PortStatus Status() const = 0;
};

// Makes sockets; null when memory is short.
class ICoreSocketFactory {
public:
    virtual std::unique_ptr<ICoreUdpSocket> CreateUdpSocket(ICoreUdpSocketClient& client) = 0;
    virtual std::unique_ptr<ICoreTcpSocket> CreateTcpSocket(ICoreTcpSocketClient& client) = 0;

protected:
    ~ICoreSocketFactory() = default;
};
