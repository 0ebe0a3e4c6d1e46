#pragma once
// A port's pipeline: the transmit chain, the receive chain, the transport and the on-the-fly
// control, built at each start of the port's worker and deleted when it ends. Owned and used
// by the worker thread; received data enter the receive chain from the transport's events.

#include "driver/core/core_memory.h"
#include "driver/core/onfly/onfly_channel.h"
#include "driver/core/pipeline/filter_node.h"
#include "driver/core/transport/transport.h"

#include <span>

class CPacketizer;
class IPortCore;

class CConnection {
public:
    CConnection() = default;
    ~CConnection() { Reset(); }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // Hands the bytes to the first stage of the transmit chain (nothing without one).
    void Write(std::span<const std::uint8_t> bytes);
    // The device server reset a connection that carried the application's data since the last
    // call (CTransport::TakeWriteCut).
    bool TakeWriteCut() { return m_transport && m_transport->TakeWriteCut(); }
    // Bytes of the application's that the port dropped: they are reported at the close.
    void CountNotSent(std::size_t bytes) {
        if (m_transport)
            m_transport->CountNotSent(bytes);
    }
    // A write is about to be taken: a transport that connects on data connects now.
    void PrepareSend() {
        if (m_transport)
            m_transport->PrepareSend();
    }
    // The port's last close, the one rule of both drivers: what the transmit chain still holds
    // (a partial packet) goes out, the transport ends its connection by the tick count
    // `deadline` (a TCP connection once the device server has taken everything), and what did
    // not reach the device server since the open is reported (ReportDataNotDelivered). The
    // caller has handed the chain what the application wrote before it closed. Worker only.
    void ClosePort(IPortCore& port, std::uint32_t deadline);
    // Closes the transport's sockets (no indication runs into the receive chain after that),
    // clears both chains, then deletes the on-the-fly control and the transport (stages
    // embedded in them are detached before their owners go).
    void Reset();

    CFilterChain& TransmitChain() { return m_transmit; }
    CFilterChain& ReceiveChain() { return m_receive; }
    CTransport* Transport() const { return m_transport.get(); }
    IOnFlyChannel* OnFlyControl() const { return m_onFly.get(); }
    // The port status code for `LastError` once the worker has started: 0, unless a part of the
    // pipeline (the out-of-band command channel) reported a failure that must stay visible.
    std::uint32_t LastErrorAtStart() const { return m_onFly ? m_onFly->LastErrorAtStart() : 0; }
    // The transmit chain's packetiser, for the delay flush.
    CPacketizer* Packetizer() const { return m_packetizer; }

    void TakeTransport(CoreUnique<CTransport> transport) { m_transport = std::move(transport); }
    void TakeOnFlyControl(CoreUnique<IOnFlyChannel> control) { m_onFly = std::move(control); }
    void SetPacketizer(CPacketizer* packetizer) { m_packetizer = packetizer; }

private:
    CFilterChain m_transmit;
    CFilterChain m_receive;
    CoreUnique<CTransport> m_transport;
    CoreUnique<IOnFlyChannel> m_onFly;
    CPacketizer* m_packetizer = nullptr; // a stage of m_transmit
};
