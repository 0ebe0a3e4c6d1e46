/*
 * Builds a port's pipeline by pushing each stage onto the front of its chain, so stages are added
 * against the direction of data flow: the transport writer and the receive sink go first, the
 * escaper and the transport's receive stage go last. Each failure goes through Fail, which sets
 * the port status and empties the connection.
 */
#include "driver/core/pipeline/build_connection.h"

#include "driver/core/pipeline/connection.h"
#include "driver/core/pipeline/monitor_tap.h"
#include "driver/core/pipeline/packetizer.h"
#include "driver/core/pipeline/receive_sink.h"
#include "driver/core/pipeline/switch_filter.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"

namespace {

// Reset deletes the chain-owned stages pushed so far and the transport already taken, so nothing
// outlives a failed build.
bool Fail(IPortCore& port, CConnection& connection, PortStatus status) {
    port.SetStatus(status);
    connection.Reset();
    return false;
}

} // namespace

bool BuildConnection(IPortCore& port, CConnection& connection, IPipelineParts& parts) {
    CDevnodePortConfig& settings = port.Settings();
    const PortStatusCodes& codes = CoreStatusCodes();

    CoreUnique<CTransport> transport = parts.CreateTransport(port, settings.TransportProtocol());
    if (!transport)
        return Fail(port, connection, 0);
    if (codes.IsFailure(transport->Status()))
        return Fail(port, connection, transport->Status());
    CTransport& theTransport = *transport;
    // The transport is handed to the connection before any stage is pushed, so a later failure's
    // Reset also removes it.
    connection.TakeTransport(std::move(transport));
    connection.TransmitChain().PushFront(&theTransport.WriterStage());
    connection.ReceiveChain().PushFront(&port.ReceiveSink());
    port.ReceiveSink().SetRecording(settings.RXTXLogging() != 0);

    if (settings.RXTXLogging() != 0) {
        CMonitorTap* sent = CoreNew<CMonitorTap>(port);
        if (sent == nullptr)
            return Fail(port, connection, codes.noMemory);
        connection.TransmitChain().PushFront(sent);
    }

    CPacketizer* packetizer = CoreNew<CPacketizer>(port, settings.Packet());
    if (packetizer == nullptr)
        return Fail(port, connection, codes.noMemory);
    connection.TransmitChain().PushFront(packetizer);
    connection.SetPacketizer(packetizer);
    // The packetiser is already in the chain, so if its buffer cannot be allocated, Fail's Reset
    // deletes it.
    if (!packetizer->Initialize())
        return Fail(port, connection, codes.noMemory);

    if (settings.DestinationMode() == 1) {
        CSwitchFilter* switchFilter =
            CoreNew<CSwitchFilter>(settings.SwitchPrefix(), settings.Destinations(), theTransport);
        if (switchFilter == nullptr)
            return Fail(port, connection, codes.noMemory);
        connection.TransmitChain().PushFront(switchFilter);
        if (!switchFilter->Initialize())
            return Fail(port, connection, codes.noMemory);
    }

    if (settings.OnFly() != 0) {
        CoreUnique<IOnFlyChannel> control =
            parts.CreateOnFlyControl(port, theTransport, settings.OnFly());
        if (!control)
            return Fail(port, connection, codes.noMemory);
        IOnFlyChannel& theControl = *control;
        connection.TakeOnFlyControl(std::move(control));
        theTransport.SetOnFlyControl(&theControl);
        // An out-of-band control returns null for both stages, so only the transport learns of it.
        if (CFilterNode* escaper = theControl.TransmitStage())
            connection.TransmitChain().PushFront(escaper);
        if (CFilterNode* parser = theControl.ReceiveStage())
            connection.ReceiveChain().PushFront(parser);
    }

    // Pushed last, so the transport's receive stage is the first to see received data.
    connection.ReceiveChain().PushFront(&theTransport.ReceiveStage());
    return true;
}
