#pragma once
// The UDP transport: the port's data travel as datagrams between its data socket and the
// current destination's data address. The transport counts as connected while its current
// connection is the data socket; a datagram from a new sender makes that sender the peer (the
// server modes' peer learning).
//
// Received datagrams enter the receive chain whole; what the port has no room for is lost, never
// kept for later (OnReceiveDatagram says how).
//
// Safe form: in client routing mode (2) a datagram from an address that is not a configured
// destination's data address is dropped, instead of becoming the new peer, so no other host
// can take over the port's traffic.

#include "driver/core/transport/transport_base.h"

#include <memory>

class CUdpTransport : public CTransportBase, private ICoreUdpSocketClient {
public:
    CUdpTransport(IPortCore& port, ICoreSocketFactory& sockets);
    ~CUdpTransport() override;

    bool Connect(bool explicitly) override;
    std::int32_t Send(std::span<const std::uint8_t> bytes) override;
    void Disconnect(bool byTimer) override;

protected:
    void CloseSockets() override;

private:
    bool OnReceiveDatagram(const IpEndpoint& source, std::span<const std::uint8_t> bytes) override;

    std::unique_ptr<ICoreUdpSocket> m_data;
};
