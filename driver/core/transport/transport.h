#pragma once
// The network transport of a port's pipeline, as the pipeline sees it: the last stage of the
// transmit chain, the first of the receive chain, and the current destination that the switch
// stage changes. The UDP and TCP transports (connecting, sending, receiving, MAC lookup)
// derive from it.

#include "driver/core/ip_endpoint.h"
#include "driver/core/pipeline/filter_node.h"
#include "driver/core/status_codes.h"
#include "driver/core/transport/undelivered_data.h"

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
    // What the transport holds of the transmit chain's packets goes first.
    virtual std::int32_t Send(std::span<const std::uint8_t> bytes) = 0;
    // Around one write into the transmit chain: a transport whose connection is a byte stream
    // may hold the packets the chain delivers meanwhile and send them joined; EndWrite sends
    // what it still holds. Worker only.
    virtual void BeginWrite() {}
    virtual void EndWrite() {}
    // True once after the device server reset a connection that had carried the application's
    // data: the write under way is cut there. A port that feeds the chain in pieces of a write
    // drops what is left of it (CountNotSent) and tells the application before it sends again,
    // so that nothing of that write reaches a new connection after the hole. Worker only.
    virtual bool TakeWriteCut() { return false; }
    // Counts bytes of the application's that the port dropped rather than sent. Worker only.
    virtual void CountNotSent(std::size_t bytes) { static_cast<void>(bytes); }
    virtual void Disconnect(bool byTimer) = 0;
    virtual void Pump() {}
    // The application opened the port (the open path's work item).
    virtual void OnPortOpened() {}
    // The application closed the port: the connection ends by the tick count `deadline` (a
    // TCP connection gracefully, behind the data under way, once the device server answers;
    // reset when the deadline passes first), and the transport tells what did not reach the
    // device server since the open.
    virtual UndeliveredData OnPortClosed(std::uint32_t deadline) {
        static_cast<void>(deadline);
        return {};
    }
    // A write is about to be taken: a transport that connects when data are to be sent
    // connects now, so that the connect and the settings synchronisation that follows it run
    // while the write still waits in its queue, where its time-outs and a cancel can end it.
    virtual void PrepareSend() {}
    // Closes the transport's sockets. Indications write into the receive chain from the
    // network's threads; once this returns none runs (closing waits for one that runs), so
    // the pipeline may take its chains apart.
    virtual void CloseSockets() {}
};
