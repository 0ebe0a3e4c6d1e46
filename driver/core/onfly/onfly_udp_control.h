#pragma once
// The out-of-band command channel: every request is one UDP datagram, "%s%d" without a
// terminator, to the destination's command address (its IP, port 65535) from a socket of its
// own on any local port; every datagram that arrives there from that command address is a
// reply or a pin report.
//
// Safe form: a datagram is taken as a reply only when it comes from the command address the
// last request went to; anything else on the socket is ignored, so no other host can answer
// or report pins for the device server.
//
// When the socket cannot be opened the port still starts: MON_SOCKET_FAILED (local port 0) is
// posted and the port's `LastError` becomes and stays 0xE0000004 (LastErrorAtStart); commands
// then go nowhere and time out.
//
// Concurrency: m_peerLock guards the command address that replies must come from; the
// request path sets it in the worker, the receive indication reads it.

#include "driver/core/core_socket.h"
#include "driver/core/onfly/onfly_control.h"

#include <memory>

class COnFlyUdpControl : public COnFlyControl, private ICoreUdpSocketClient {
public:
    COnFlyUdpControl(IPortCore& port, CTransport& transport, ICoreSocketFactory& sockets);
    ~COnFlyUdpControl() override;

    std::uint32_t LastErrorAtStart() const override { return m_lastError; }

protected:
    std::size_t Format(std::span<std::uint8_t> out, const char* name, std::int32_t value) override;
    void Send(const IpEndpoint& commandAddress, std::span<const std::uint8_t> bytes) override;

private:
    bool OnReceiveDatagram(const IpEndpoint& source, std::span<const std::uint8_t> bytes) override;

    std::uint32_t m_lastError = 0;
    std::unique_ptr<ICoreLock> m_peerLock;
    IpEndpoint m_commandPeer;                 // guarded by m_peerLock
    bool m_peerKnown = false;                 // guarded by m_peerLock
    std::unique_ptr<ICoreUdpSocket> m_socket; // last: closed (and drained) first
};
