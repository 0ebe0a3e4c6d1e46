/*
 * Builds a port's pipeline parts on the driver's shared socket factory: a UDP or TCP transport
 * chosen by protocol number, and an in-band or UDP on-the-fly control channel bound to that
 * transport.
 */
#include "driver/core/transport/transport_parts.h"

#include "driver/core/onfly/onfly_inband_control.h"
#include "driver/core/onfly/onfly_udp_control.h"
#include "driver/core/transport/transport_tcp.h"
#include "driver/core/transport/transport_udp.h"

CoreUnique<CTransport> CTransportParts::CreateTransport(IPortCore& port, std::uint32_t protocol) {
    switch (protocol) {
    case 0:
        return CoreUnique<CTransport>(CoreNew<CUdpTransport>(port, m_sockets));
    case 1:
        return CoreUnique<CTransport>(CoreNew<CTcpTransport>(port, m_sockets));
    default:
        // Any protocol other than 0 or 1 yields an empty pointer, not a fallback transport.
        return nullptr;
    }
}

CoreUnique<IOnFlyChannel>
CTransportParts::CreateOnFlyControl(IPortCore& port, CTransport& transport, std::uint32_t onFly) {
    if (onFly == 2 || onFly == 3)
        return CoreUnique<IOnFlyChannel>(CoreNew<COnFlyInbandControl>(port, transport));
    // Every other value, 0 included, gets the UDP control channel.
    return CoreUnique<IOnFlyChannel>(CoreNew<COnFlyUdpControl>(port, transport, m_sockets));
}
