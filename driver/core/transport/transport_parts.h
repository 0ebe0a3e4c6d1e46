#pragma once
// The pipeline parts of a port driver: the transport by `TransportProtocol` (0 UDP, 1 TCP)
// and the on-the-fly control by `OnFly` (2 and 3 in-band, any other non-zero value
// out-of-band), all on the sockets of the driver's binding.

#include "driver/core/core_socket.h"
#include "driver/core/pipeline/build_connection.h"

class CTransportParts : public IPipelineParts {
public:
    explicit CTransportParts(ICoreSocketFactory& sockets) : m_sockets(sockets) {}

    CoreUnique<CTransport> CreateTransport(IPortCore& port, std::uint32_t protocol) override;
    CoreUnique<IOnFlyChannel> CreateOnFlyControl(IPortCore& port, CTransport& transport,
                                                 std::uint32_t onFly) override;

private:
    ICoreSocketFactory& m_sockets;
};
