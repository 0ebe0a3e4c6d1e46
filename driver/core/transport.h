#pragma once
// The network transport of a port's pipeline, as the pipeline sees it: the last stage of the
// transmit chain, the first of the receive chain, and the current destination that the switch
// stage changes. The UDP and TCP transports (connecting, sending, receiving, MAC lookup)
// derive from it.

#include "driver/core/filter_node.h"
#include "driver/core/ip_endpoint.h"
#include "driver/core/status_codes.h"

#include <cstdint>
#include <span>

struct CDestinationInfo;
class IOnFlyChannel;

class CTransport {
public:
    virtual ~CTransport() = default;

    // The status of the construction; a failure fails the pipeline build.
    virtual PortStatus Status() const = 0;
    // The stage that sends what the transmit chain delivers.
    virtual CFilterNode& WriterStage() = 0;
    // The stage through which received data enter the receive chain.
    virtual CFilterNode& ReceiveStage() = 0;
    // The on-the-fly control of the pipeline (null when the port has none).
    virtual void SetOnFlyControl(IOnFlyChannel* control) = 0;
    // Makes an entry of the destination table current (the switch stage, from the worker).
    virtual void SetDestination(CDestinationInfo* entry) = 0;
    virtual CDestinationInfo* GetDestination() = 0;
    // The command address of a destination that GetDestination returned, read consistently
    // with the transport's changes to it.
    virtual IpEndpoint CommandAddressOf(const CDestinationInfo& destination);
    // Sends bytes outside the transmit chain; the length, or -1 when nothing could be sent.
    virtual std::int32_t Send(std::span<const std::uint8_t> bytes) = 0;
    virtual void Disconnect(bool byTimer) = 0;
    virtual void Pump() {}
    // The application opened or closed the port (work items of the open and close paths).
    virtual void OnPortOpened() {}
    virtual void OnPortClosed() {}
    // Closes the transport's sockets. Indications write into the receive chain from the
    // network's threads; once this returns none runs (closing waits for one that runs), so
    // the pipeline may take its chains apart.
    virtual void CloseSockets() {}
};
