#include "driver/core/transport_tcp.h"

#include "driver/core/core_memory.h"
#include "driver/core/devnode_port_config.h"
#include "driver/core/monitor_record.h"
#include "driver/core/port_core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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
      m_acknowledgeWait(CreateCoreSemaphore()) {
    const PortStatusCodes& codes = CoreStatusCodes();
    if (codes.IsFailure(m_status))
        return;
    std::uint16_t localPort = Settings().LocalDataPort();
    m_buffer = static_cast<std::uint8_t*>(CoreAllocate(kTcpReceiveBufferSize));
    m_held = static_cast<std::uint8_t*>(CoreAllocate(kTcpJoinedSend));
    if (m_buffer == nullptr || m_held == nullptr) {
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
    CoreFree(m_held);
    CoreFree(m_buffer);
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
        m_outgoing.peerReset.store(false);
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

std::int32_t CTcpTransport::Send(std::span<const std::uint8_t> bytes) {
    SendHeld();
    return SendNow(bytes);
}

void CTcpTransport::SendPacket(std::span<const std::uint8_t> bytes) {
    // A packet that fills a send of its own, with nothing held before it, goes as it is.
    if (!m_holding || (m_heldFill == 0 && bytes.size() >= kTcpJoinedSend)) {
        CTransportBase::SendPacket(bytes);
        return;
    }
    // The stream has no packet boundaries: a packet may end one send and begin the next.
    while (!bytes.empty()) {
        std::size_t take = std::min<std::size_t>(bytes.size(), kTcpJoinedSend - m_heldFill);
        std::memcpy(m_held + m_heldFill, bytes.data(), take);
        m_heldFill += static_cast<std::uint32_t>(take);
        bytes = bytes.subspan(take);
        if (m_heldFill == kTcpJoinedSend)
            SendHeld();
    }
}

void CTcpTransport::EndWrite() {
    m_holding = false;
    SendHeld();
    m_inWrite = false;
    m_writeInterrupted = false;
}

void CTcpTransport::SendHeld() {
    if (m_heldFill == 0)
        return;
    std::uint32_t fill = std::exchange(m_heldFill, 0);
    // While the send waits for room it pumps received data; a packet that reaches the
    // transport meanwhile is sent on its own instead of landing in the buffer under way.
    bool holding = std::exchange(m_holding, false);
    if (SendNow(std::span<const std::uint8_t>(m_held, fill)) < 0)
        CountNotSent(fill);
    m_holding = holding;
}

std::int32_t CTcpTransport::SendNow(std::span<const std::uint8_t> bytes) {
    // The reset is taken after the connection: one that ended meanwhile left its mark.
    Slot slot = ReportedConnection();
    TakePeerReset();
    // The rest of a write whose connection the device server reset would land in another
    // connection after a hole: it does not go.
    if (m_writeInterrupted)
        return -1;
    if (slot == Slot::None) {
        if (!Connect(false))
            return -1;
        CoreLockGuard guard(Lock());
        slot = m_connection;
    }
    ICoreTcpSocket* socket = SocketOf(slot);
    if (socket == nullptr)
        return -1;
    if (!SendWhileReceiving(*socket, bytes)) {
        {
            CoreLockGuard guard(Lock());
            if (m_connection == slot)
                m_connection = Slot::None;
        }
        socket->Disconnect(DisconnectMode::Abort, kWaitForever);
        // What the connection carried may not have reached the peer; these bytes did not go.
        // The device server's own reset is said as such, and cuts the write like one taken
        // between two sends.
        if (DataSocket(slot)->peerReset.load()) {
            m_resetToCount.store(false);
            CutByPeer();
        } else {
            CountUnconfirmed(m_sentOnConnection);
            m_sentOnConnection = 0;
        }
        ForgetReceived(slot);
        OnConnectionChanged(false);
        return -1;
    }
    m_sentOnConnection = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{m_sentOnConnection} + bytes.size(), UINT32_MAX));
    return static_cast<std::int32_t>(bytes.size());
}

bool CTcpTransport::SendWhileReceiving(ICoreTcpSocket& socket,
                                       std::span<const std::uint8_t> bytes) {
    // A peer that sends while it waits for room to send back (an echo) stops reading what the
    // port sends until the port takes what it sent; the port takes it through Pump, on this
    // worker. So the send waits in slices and pumps between them, within the same limit as
    // one wait, instead of holding the worker until the connection is given up.
    std::uint32_t limit = WaitLimit(kSendLimit);
    for (std::uint32_t waited = 0; waited < limit; waited += kSendSlice) {
        if (socket.Send(bytes, std::min(kSendSlice, limit - waited)))
            return true;
        Pump();
    }
    return false;
}

void CTcpTransport::Disconnect(bool byTimer) {
    // What was held goes to the connection it was written for (a switch of destination
    // disconnects in the middle of a write).
    SendHeld();
    Slot slot = Slot::None;
    {
        CoreLockGuard guard(Lock());
        slot = m_connection;
        m_connection = Slot::None;
    }
    TakePeerReset();
    if (ICoreTcpSocket* socket = SocketOf(slot)) {
        // At the port's close the device server gets until the close's deadline to acknowledge
        // what it was sent; a connection that still has unacknowledged bytes by then is reset,
        // and those bytes may be lost.
        std::uint32_t wait = Closing()
                                 ? std::max<std::uint32_t>(MillisecondsUntil(CloseDeadline()), 1)
                                 : kTcpReleaseTimeout;
        EndConnection(*socket, slot, wait);
        ForgetReceived(slot);
        m_outgoing.socket.reset();
        m_outgoing.socket = Sockets().CreateTcpSocket(m_outgoing);
        if (m_outgoing.socket &&
            !m_outgoing.socket->Open(0, kTcpDisconnectEvent | kTcpReceiveEvent))
            m_outgoing.socket.reset();
        m_outgoing.peerReset.store(false);
        m_outgoingUsed = false;
        if (m_listening.socket)
            m_listening.socket->EnableDisconnectEvent();
        PostDisconnected(byTimer ? kDisconnectTcpTimer : kDisconnectTcpLocal);
    }
    OnConnectionChanged(false);
}

void CTcpTransport::EndConnection(ICoreTcpSocket& socket, Slot slot, std::uint32_t wait) {
    std::uint32_t deadline = CoreTickCount() + wait;
    CTcpDataSocket& data = *DataSocket(slot);
    std::optional<std::uint32_t> left = WaitForAcknowledgement(data, deadline);
    auto rest = [&] { return std::max<std::uint32_t>(MillisecondsUntil(deadline), 1); };
    if (data.peerReset.load()) {
        CountResetByPeer();
        return;
    }
    if (!left) {
        // No count to go by: the peer's own release is its confirmation.
        if (!socket.Disconnect(DisconnectMode::Release, rest()))
            CountUnconfirmed(m_sentOnConnection);
        return;
    }
    if (*left != 0) {
        socket.Disconnect(DisconnectMode::Abort, kWaitForever);
        CountUnconfirmed(*left);
        return;
    }
    // The peer has everything. An outgoing connection ends here, behind our release; the
    // listening socket's endpoint must be free for the next connection, so it waits for the
    // peer's release (and resets without one: nothing is lost by that).
    socket.Disconnect(slot == Slot::Outgoing ? DisconnectMode::ReleaseNow
                                             : DisconnectMode::Release,
                      rest());
}

std::optional<std::uint32_t> CTcpTransport::WaitForAcknowledgement(CTcpDataSocket& socket,
                                                                   std::uint32_t deadline) {
    for (;;) {
        std::optional<std::uint32_t> left = socket.socket->Unacknowledged();
        std::uint32_t remaining = MillisecondsUntil(deadline);
        if (!left || *left == 0 || remaining == 0 || socket.peerReset.load())
            return left;
        // No event tells of an acknowledgement: the wait looks again shortly, and a peer that
        // waits for the port to read before it reads on gets its data taken meanwhile.
        Pump();
        m_acknowledgeWait->Wait(std::min(kAcknowledgeSlice, remaining));
    }
}

void CTcpTransport::TakePeerReset() {
    if (m_resetToCount.exchange(false))
        CutByPeer();
}

void CTcpTransport::CutByPeer() {
    if (m_sentOnConnection != 0 || m_inWrite)
        m_writeCut = true;
    CountResetByPeer();
    if (m_inWrite)
        m_writeInterrupted = true;
}

void CTcpTransport::CountResetByPeer() {
    std::uint64_t total = std::uint64_t{m_undelivered.resetByPeer} + m_sentOnConnection;
    m_undelivered.resetByPeer =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
    m_sentOnConnection = 0;
}

void CTcpTransport::ForgetReceived(Slot slot) {
    CoreLockGuard guard(*m_receiveLock);
    if (CTcpDataSocket* socket = DataSocket(slot))
        socket->notTaken = 0;
}

void CTcpTransport::Pump() {
    {
        CoreLockGuard guard(*m_receiveLock);
        if (m_delivering)
            return; // the one delivering queues another pump when it leaves bytes
        m_delivering = true;
    }
    for (;;) {
        std::uint32_t fill = 0;
        {
            CoreLockGuard guard(*m_receiveLock);
            fill = m_fill;
        }
        if (fill != 0) {
            std::uint32_t taken =
                std::min(ReceiveStage().Write(std::span<const std::uint8_t>(m_buffer, fill)), fill);
            std::memmove(m_buffer, m_buffer + taken, fill - taken);
            CoreLockGuard guard(*m_receiveLock);
            m_fill = fill - taken;
            if (m_fill != 0)
                break; // the ring is full: a read that makes room pumps again
        }
        Slot slot = Slot::None;
        {
            CoreLockGuard guard(Lock());
            slot = m_connection;
        }
        CTcpDataSocket* socket = DataSocket(slot);
        std::uint32_t wanted = 0;
        if (socket != nullptr && socket->socket) {
            CoreLockGuard guard(*m_receiveLock);
            wanted = std::min(socket->notTaken, kTcpReceiveBufferSize);
        }
        if (wanted == 0)
            break;
        std::uint32_t received = socket->socket->Receive(std::span<std::uint8_t>(m_buffer, wanted));
        received = std::min(received, wanted);
        CoreLockGuard guard(*m_receiveLock);
        // Fewer bytes than counted: the transport holds no more (the count may overstate).
        socket->notTaken = received < wanted ? 0 : socket->notTaken - received;
        m_fill = received;
        if (received == 0)
            break;
    }
    CoreLockGuard guard(*m_receiveLock);
    m_delivering = false;
}

std::uint32_t CTcpTransport::OnReceive(Slot slot, std::span<const std::uint8_t> indicated,
                                       std::uint32_t available) {
    RestartIdleTimer();
    CTcpDataSocket* socket = DataSocket(slot);
    bool pump = false;
    {
        CoreLockGuard guard(*m_receiveLock);
        if (socket->notTaken != 0 || m_fill != 0 || m_delivering) {
            socket->notTaken += available;
            pump = true;
        } else {
            m_delivering = true;
        }
    }
    std::uint32_t taken = 0;
    if (!pump) {
        taken = std::min<std::uint32_t>(ReceiveStage().Write(indicated),
                                        static_cast<std::uint32_t>(indicated.size()));
        CoreLockGuard guard(*m_receiveLock);
        m_delivering = false;
        if (taken < available) {
            socket->notTaken += available - taken;
            pump = true;
        }
    }
    if (pump)
        PostItem(kWorkPump);
    return taken;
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
    m_listening.peerReset.store(false);
    {
        CoreLockGuard guard(Lock());
        LearnPeerLocked(remote);
    }
    PostAddressRecord(MON_PEER_ACCEPTED, remote, kMonitorProtocolTcp);
    PostItem(kWorkReportConnectionState);
}

void CTcpTransport::OnDisconnect(Slot slot, PeerDisconnect how) {
    if (how == PeerDisconnect::Released) {
        PostItem(slot == Slot::Outgoing ? kWorkConfirmOutgoing : kWorkConfirmListening);
        return;
    }
    DataSocket(slot)->peerReset.store(true);
    ReportLoss(slot, kDisconnectTcpAbortedByPeer);
}

void CTcpTransport::ConfirmRelease(Slot slot) {
    if (ICoreTcpSocket* socket = SocketOf(slot))
        socket->Disconnect(DisconnectMode::Confirm, 0);
    ReportLoss(slot, kDisconnectTcpReleasedByPeer);
}

void CTcpTransport::ReportLoss(Slot slot, std::uint32_t reason) {
    {
        CoreLockGuard guard(Lock());
        // A socket that no longer carries the connection has nothing to report.
        if (m_connection != slot)
            return;
        // Marked with the connection's end, so that the worker, which takes the connection
        // under the same lock, finds either the connection or the reset to count.
        if (reason == kDisconnectTcpAbortedByPeer)
            m_resetToCount.store(true);
        m_connection = Slot::None;
        m_current = nullptr;
        m_reported = false;
    }
    ForgetReceived(slot);
    PostItem(kWorkReportConnectionState);
    PostDisconnected(reason);
}

void CTcpTransport::DropConnection() {
    {
        CoreLockGuard guard(Lock());
        if (m_connection != Slot::Listening)
            return;
        m_connection = Slot::None;
    }
    m_listening.socket->Disconnect(DisconnectMode::Abort, kWaitForever);
    ForgetReceived(Slot::Listening);
    PostDisconnected(kDisconnectTcpPeerConnectedAgain);
    OnConnectionChanged(false);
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
