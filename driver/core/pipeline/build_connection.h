#pragma once
// Building a port's pipeline from its settings, at each start of the port's worker.
//
// Transmit: in-band escaper (OnFly 2, 3) -> switch (DestinationMode 1) -> packetiser ->
// monitor tap (RXTXLogging) -> transport writer.
// Receive: transport receive stage -> in-band reply parser (OnFly 2, 3) -> monitor tap
// (RXTXLogging) -> the port's receive sink.

#include "driver/core/core_memory.h"
#include "driver/core/onfly/onfly_channel.h"
#include "driver/core/transport/transport.h"

#include <cstdint>

class CConnection;
class IPortCore;

// Makes the transport and the on-the-fly control that a pipeline is built from.
class IPipelineParts {
public:
    // The transport for `TransportProtocol` (0 UDP, 1 TCP); null for another value or when
    // memory is short. A transport whose Status() is a failure fails the build.
    virtual CoreUnique<CTransport> CreateTransport(IPortCore& port, std::uint32_t protocol) = 0;
    // The control for a non-zero `OnFly` (2 and 3 in-band, others out-of-band); null when
    // memory is short.
    virtual CoreUnique<IOnFlyChannel> CreateOnFlyControl(IPortCore& port, CTransport& transport,
                                                         std::uint32_t onFly) = 0;

protected:
    ~IPipelineParts() = default;
};

// Builds the pipeline into `connection` (which must be empty). On failure the port's status
// tells why (the transport's status, 0 without a transport, or out of memory), the connection
// is left empty and the result is false.
bool BuildConnection(IPortCore& port, CConnection& connection, IPipelineParts& parts);
