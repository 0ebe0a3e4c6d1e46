// The TCP transport's sockets and connections: opening the outgoing and the listening socket,
// connecting out (with the user's retry and the back-off after a failure), accepting a peer
// that connects, and the worker's items. Sending is in transport_tcp_send.cpp, receiving in
// transport_tcp_receive.cpp, the ends of a connection in transport_tcp_close.cpp and the
// account of what each connection carried in transport_tcp_account.cpp.

#include "driver/core/transport/transport_tcp.h"

#include "driver/core/core_memory.h"
#include "driver/core/core_timer.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"

#include <cstdint>
#include <optional>

namespace {

// The reasons of MON_CONNECT_FAILED.
std::uint32_t ConnectFailureReason(ConnectResult result) {
    switch (result) {
    case ConnectResult::TimedOut:
        return 2;
    case ConnectResult::Refused:
        return 8;
    default:
        return 0;
    }
}

} // namespace

CTcpTransport::CTcpTransport(IPortCore& port, ICoreSocketFactory& sockets)
    : CTransportBase(port, sockets), m_receiveLock(CreateCoreLock()),
      m_wake(CreateCoreSemaphore()) {
    const PortStatusCodes& codes = CoreStatusCodes();
    if (codes.IsFailure(m_status))
        return;
    std::uint16_t localPort = Settings().LocalDataPort();
    m_buffer = static_cast<std::uint8_t*>(CoreAllocate(kTcpReceiveBufferSize));
    bool held = m_held.Allocate(kTcpJoinedSend);
    if (m_buffer == nullptr || !held) {
        FailConstruction(codes.noMemory, localPort);
        return;
    }
    if (Settings().RoutingMode() != 2 && localPort != 0) {
        if (!OpenSocket(m_listening, localPort,
                        kTcpConnectEvent | kTcpDisconnectEvent | kTcpReceiveEvent))
            return;
        m_listening.socket->PrepareAccept();
    }
    OpenSocket(m_outgoing, 0, kTcpDisconnectEvent | kTcpReceiveEvent);
}

CTcpTransport::~CTcpTransport() {
    m_portOpen.store(false);
    if (CoreStatusCodes().IsSuccess(m_status))
        Disconnect(false);
    m_backOffTimer.Disarm();
    CloseSockets();
    CoreFree(m_buffer);
}

void CTcpTransport::OnPortOpened() {
    // A cut of the last session's write is no concern of this one's.
    m_cutToTell = false;
    CTransportBase::OnPortOpened();
}

bool CTcpTransport::OpenSocket(CTcpDataSocket& socket, std::uint16_t localPort,
                               std::uint32_t events) {
    socket.socket = Sockets().CreateTcpSocket(socket);
    if (!socket.socket) {
        FailConstruction(CoreStatusCodes().noMemory, localPort);
        return false;
    }
    if (socket.socket->Open(localPort, events))
        return true;
    FailConstruction(socket.socket->Status(), localPort);
    return false;
}

void CTcpTransport::CloseSockets() {
    m_listening.socket.reset();
    m_outgoing.socket.reset();
    CTransportBase::CloseSockets();
}

CTcpTransport::CTcpDataSocket* CTcpTransport::DataSocket(Slot slot) {
    if (slot == Slot::Outgoing)
        return &m_outgoing;
    if (slot == Slot::Listening)
        return &m_listening;
    return nullptr;
}

ICoreTcpSocket* CTcpTransport::SocketOf(Slot slot) {
    CTcpDataSocket* socket = DataSocket(slot);
    return socket != nullptr ? socket->socket.get() : nullptr;
}

bool CTcpTransport::BackingOff() {
    CoreLockGuard guard(m_backOffTimer.Lock());
    return m_backOff != 0;
}

void CTcpTransport::StartBackOff() {
    {
        CoreLockGuard guard(m_backOffTimer.Lock());
        m_backOff = 1;
    }
    m_backOffTimer.Arm(nullptr, &m_backOff, 0, kTcpBackOff);
}

bool CTcpTransport::Connect(bool) {
    TakePeerReset();
    bool mayConnect = Settings().RoutingMode() != 0 && !m_failure && !BackingOff();
    ConnectStart start = BeginConnect(Slot::Outgoing, mayConnect);
    if (start != ConnectStart::Started)
        return start == ConnectStart::Existing;
    // The connection the account was opened for ended without a reset (the peer released it).
    CloseAccount(ConnectionEnd::Delivered, std::nullopt);
    CDestinationInfo* destination = GetDestination();
    if (destination == nullptr) {
        UndoConnect(Slot::Outgoing);
        return false;
    }
    IpEndpoint address = DataAddressOf(*destination);
    ConnectResult result = ConnectResult::Failed;
    for (;;) {
        // An endpoint that has tried a connection starts afresh on a new local port.
        if (m_outgoingUsed || !m_outgoing.socket) {
            m_outgoing.socket.reset();
            m_outgoing.socket = Sockets().CreateTcpSocket(m_outgoing);
            if (m_outgoing.socket &&
                !m_outgoing.socket->Open(0, kTcpDisconnectEvent | kTcpReceiveEvent))
                m_outgoing.socket.reset();
        }
        m_outgoingUsed = true;
        result = m_outgoing.socket
                     ? m_outgoing.socket->Connect(address, WaitLimit(kTcpConnectTimeout))
                     : ConnectResult::Failed;
        if (result == ConnectResult::Connected)
            break;
        if (AskUser(Port(), ASK_CONNECT_FAILED, kStyleRetryCancelQuestion, kQuestionTimeout) !=
            kAnswerRetry)
            break;
    }
    if (result == ConnectResult::Connected) {
        EndConnect(address, kMonitorProtocolTcp);
        return true;
    }
    UndoConnect(Slot::Outgoing);
    StartBackOff();
    PostAddressRecord(MON_CONNECT_FAILED, address, ConnectFailureReason(result));
    if (Settings().AutoDiscard() == 0)
        m_failure = true;
    return false;
}

bool CTcpTransport::OnConnect(const IpEndpoint&) {
    if (!m_portOpen.load())
        return false;
    Slot previous = Slot::None;
    {
        CoreLockGuard guard(Lock());
        previous = m_connection;
        if (previous == Slot::None)
            m_connection = Slot::Listening;
    }
    if (previous == Slot::Listening) {
        // The peer connects again while its old connection is up: the old one goes, so the
        // peer's next attempt is accepted.
        PostItem(kWorkDropConnection);
        return false;
    }
    if (previous != Slot::None)
        return false;
    if (!m_listening.socket->TakePreparedAccept()) {
        CoreLockGuard guard(Lock());
        if (m_connection == Slot::Listening)
            m_connection = Slot::None;
        return false;
    }
    // The next accept is prepared once this one has completed: the socket keeps one set of
    // connection information for its accept request, which the transport fills until then.
    return true;
}

void CTcpTransport::OnAcceptComplete(bool success, const IpEndpoint& remote) {
    PostItem(kWorkPrepareAccept);
    if (!success) {
        CoreLockGuard guard(Lock());
        if (m_connection == Slot::Listening)
            m_connection = Slot::None;
        return;
    }
    {
        CoreLockGuard guard(Lock());
        LearnPeerLocked(remote);
    }
    PostAddressRecord(MON_PEER_ACCEPTED, remote, kMonitorProtocolTcp);
    PostItem(kWorkReportConnectionState);
}

void CTcpTransport::RunWork(WorkCode code) {
    // A reset is counted against the connection it ended, before a new one begins.
    TakePeerReset();
    switch (code) {
    case kWorkPump:
        Pump();
        break;
    case kWorkDropConnection:
        DropConnection();
        break;
    case kWorkConfirmOutgoing:
        ConfirmRelease(Slot::Outgoing);
        break;
    case kWorkConfirmListening:
        ConfirmRelease(Slot::Listening);
        break;
    case kWorkSendHeld:
        m_stalled = false;
        SendHeld();
        break;
    case kWorkPrepareAccept:
        if (m_listening.socket)
            m_listening.socket->PrepareAccept();
        break;
    default:
        CTransportBase::RunWork(code);
        break;
    }
}

bool CTcpTransport::CTcpDataSocket::OnConnect(const IpEndpoint& remote) {
    return m_slot == Slot::Listening && m_transport.OnConnect(remote);
}

void CTcpTransport::CTcpDataSocket::OnAcceptComplete(bool success, const IpEndpoint& remote) {
    m_transport.OnAcceptComplete(success, remote);
}

void CTcpTransport::CTcpDataSocket::OnDisconnect(PeerDisconnect how) {
    m_transport.OnDisconnect(m_slot, how);
}

std::uint32_t CTcpTransport::CTcpDataSocket::OnReceive(std::span<const std::uint8_t> indicated,
                                                       std::uint32_t available) {
    return m_transport.OnReceive(m_slot, indicated, available);
}

void CTcpTransport::CTcpDataSocket::OnAcknowledged() {
    m_transport.m_wake->Signal();
}
