#include "driver/core/transport/transport_udp.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"

#include <algorithm>

CUdpTransport::CUdpTransport(IPortCore& port, ICoreSocketFactory& sockets)
    : CTransportBase(port, sockets) {
    if (CoreStatusCodes().IsFailure(m_status))
        return;
    std::uint16_t localPort = Settings().RoutingMode() == 2 ? 0 : Settings().LocalDataPort();
    m_data = sockets.CreateUdpSocket(*this);
    if (!m_data)
        FailConstruction(CoreStatusCodes().noMemory, localPort);
    else if (!m_data->Open(localPort))
        FailConstruction(m_data->Status(), localPort);
}

CUdpTransport::~CUdpTransport() {
    m_portOpen.store(false);
    if (m_data)
        Disconnect(false);
    CloseSockets();
}

void CUdpTransport::CloseSockets() {
    m_data.reset();
    CTransportBase::CloseSockets();
}

bool CUdpTransport::Connect(bool explicitly) {
    ConnectStart start = BeginConnect(Slot::Data, Settings().RoutingMode() != 0);
    if (start != ConnectStart::Started)
        return start == ConnectStart::Existing;
    CDestinationInfo* destination = GetDestination();
    if (destination == nullptr) {
        UndoConnect(Slot::Data);
        return false;
    }
    IpEndpoint address = DataAddressOf(*destination);
    if (explicitly)
        m_data->SendTo(address, std::span<const std::uint8_t>(), kSendLimit);
    EndConnect(address, kMonitorProtocolUdp);
    return true;
}

std::int32_t CUdpTransport::Send(std::span<const std::uint8_t> bytes) {
    IpEndpoint address;
    if (!ReportedDataAddress(&address)) {
        CDestinationInfo* destination = GetDestination();
        if (destination == nullptr || !Connect(false))
            return -1;
        address = DataAddressOf(*destination);
    }
    if (!m_data->SendTo(address, bytes, WaitLimit(kSendLimit)))
        return -1;
    return static_cast<std::int32_t>(bytes.size());
}

void CUdpTransport::Disconnect(bool byTimer) {
    bool existed = false;
    {
        CoreLockGuard guard(Lock());
        existed = m_connection != Slot::None;
        m_connection = Slot::None;
    }
    if (existed)
        PostDisconnected(byTimer ? kDisconnectUdpTimer : kDisconnectUdpLocal);
    OnConnectionChanged(false);
}

bool CUdpTransport::OnReceiveDatagram(const IpEndpoint& source,
                                      std::span<const std::uint8_t> bytes) {
    if (!m_portOpen.load())
        return false;
    bool newPeer = false;
    {
        CoreLockGuard guard(Lock());
        newPeer = m_connection == Slot::None || m_current == nullptr ||
                  source != m_current->dataAddress || bytes.empty();
        if (newPeer && Settings().RoutingMode() == 2 && !IsConfiguredDestinationLocked(source))
            return true; // not a device server of this port: dropped
        if (newPeer)
            LearnPeerLocked(source);
        m_connection = Slot::Data;
    }
    if (newPeer) {
        PostAddressRecord(MON_PEER_ACCEPTED, source, kMonitorProtocolUdp);
        PostItem(kWorkReportConnectionState);
    } else {
        RestartIdleTimer();
    }
    // A datagram the port cannot take whole (the ring is full and no read makes room) is cut
    // where the room ended: its head stays, its rest is dropped and counted as an overrun, and
    // nothing of it is stored later. So the application never reads two datagrams run into
    // each other without the port reporting the loss between them.
    std::uint32_t taken = std::min<std::uint32_t>(ReceiveStage().Write(bytes),
                                                  static_cast<std::uint32_t>(bytes.size()));
    if (taken < bytes.size())
        ReportReceiveOverrun(Port(), ReceiveStage().Discard(bytes.subspan(taken)));
    return true;
}
