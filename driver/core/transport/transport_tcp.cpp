#include "driver/core/transport/transport_tcp.h"

#include "driver/core/core_memory.h"
#include "driver/core/core_timer.h"
#include "driver/core/monitor/monitor_record.h"
#include "driver/core/port_core.h"
#include "driver/core/settings/devnode_port_config.h"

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
      m_wake(CreateCoreSemaphore()) {
    const PortStatusCodes& codes = CoreStatusCodes();
    if (codes.IsFailure(m_status))
        return;
    std::uint16_t localPort = Settings().LocalDataPort();
    m_buffer = static_cast<std::uint8_t*>(CoreAllocate(kTcpReceiveBufferSize));
    m_held = static_cast<std::uint8_t*>(CoreAllocate(kTcpJoinedSend));
    m_heldCapacity = m_held != nullptr ? kTcpJoinedSend : 0;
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

std::int32_t CTcpTransport::Send(std::span<const std::uint8_t> bytes) {
    // A command goes behind what is held: when that cannot all go, neither does the command.
    if (!SendHeld())
        return -1;
    return SendNow(bytes, false) == SendEnd::Sent ? static_cast<std::int32_t>(bytes.size()) : -1;
}

void CTcpTransport::SendPacket(std::span<const std::uint8_t> bytes) {
    // A packet that fills a send of its own, with nothing held before it, goes as it is.
    if (m_heldFill == 0 && !m_stalled && (!m_holding || bytes.size() >= kTcpJoinedSend)) {
        SendEnd end = SendNow(bytes, true);
        if (end == SendEnd::GivenUp) {
            m_stalled = true;
            if (!Hold(bytes))
                DropChainBytes(bytes);
        } else if (end != SendEnd::Sent) {
            DropChainBytes(bytes);
        }
        return;
    }
    // The stream has no packet boundaries: a packet may end one send and begin the next.
    while (!bytes.empty()) {
        std::size_t take = bytes.size();
        if (!m_stalled && m_heldFill < kTcpJoinedSend)
            take = std::min<std::size_t>(take, kTcpJoinedSend - m_heldFill);
        std::span<const std::uint8_t> piece = bytes.first(take);
        bytes = bytes.subspan(take);
        if (m_write == WriteState::Cut || !Hold(piece)) {
            DropChainBytes(piece);
            continue;
        }
        if (!m_stalled && (m_heldFill >= kTcpJoinedSend || !m_holding))
            SendHeld();
    }
}

bool CTcpTransport::Hold(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > m_heldCapacity - m_heldFill) {
        // Only a stalled send holds more than one joined send: the rest of the piece of the
        // write under way, which the port has taken. The bytes a send has under way stay put.
        if (m_sendingHeld)
            return false;
        std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{m_heldFill} + bytes.size(),
                                                       std::uint64_t{m_heldCapacity} * 2);
        if (wanted > UINT32_MAX)
            return false;
        auto* larger = static_cast<std::uint8_t*>(CoreAllocate(static_cast<std::size_t>(wanted)));
        if (larger == nullptr)
            return false;
        if (m_heldFill != 0)
            std::memcpy(larger, m_held, m_heldFill);
        CoreFree(m_held);
        m_held = larger;
        m_heldCapacity = static_cast<std::uint32_t>(wanted);
    }
    if (!bytes.empty())
        std::memcpy(m_held + m_heldFill, bytes.data(), bytes.size());
    m_heldFill += static_cast<std::uint32_t>(bytes.size());
    return true;
}

std::uint32_t CTcpTransport::ApplicationBytes(std::span<const std::uint8_t> bytes) {
    if (!DataEscaped())
        return static_cast<std::uint32_t>(bytes.size());
    // Each 0xFF of the application's is followed by its escape, perhaps in the next block.
    std::uint32_t escapes = 0;
    for (std::uint8_t byte : bytes) {
        if (byte != 0xFF)
            continue;
        if (m_escapeOpen)
            ++escapes;
        m_escapeOpen = !m_escapeOpen;
    }
    return static_cast<std::uint32_t>(bytes.size()) - escapes;
}

void CTcpTransport::DropChainBytes(std::span<const std::uint8_t> bytes) {
    CountNotSent(ApplicationBytes(bytes));
}

void CTcpTransport::DropHeld() {
    DropChainBytes(std::span<const std::uint8_t>(m_held, m_heldFill));
    m_heldFill = 0;
    m_stalled = false;
}

void CTcpTransport::BeginWrite() {
    m_holding = true;
    m_stalled = false;
    m_write = WriteState::Running;
}

void CTcpTransport::EndWrite() {
    m_holding = false;
    if (!m_stalled)
        SendHeld();
    m_write = WriteState::None;
    // What a write left held when its time ran out goes on once the worker is free; until then
    // the writes behind it wait, as behind a serial line held by its flow control.
    if (m_heldFill != 0)
        PostItem(kWorkSendHeld);
}

bool CTcpTransport::SendHeld() {
    // A command that the send of the held bytes sets off (the settings synchronisation after
    // its connect) goes ahead of them, on the new connection.
    if (m_sendingHeld)
        return true;
    m_sendingHeld = true;
    // While a send waits for room it pumps received data; a packet that reaches the transport
    // meanwhile is held behind the bytes under way.
    bool holding = std::exchange(m_holding, true);
    while (m_heldFill != 0) {
        if (m_write == WriteState::Cut) {
            DropHeld();
            break;
        }
        std::uint32_t size = std::min(m_heldFill, kTcpJoinedSend);
        std::span<const std::uint8_t> first(m_held, size);
        SendEnd end = SendNow(first, true);
        if (end == SendEnd::GivenUp) {
            m_stalled = true;
            break;
        }
        if (end != SendEnd::Sent)
            DropChainBytes(first);
        std::memmove(m_held, m_held + size, m_heldFill - size);
        m_heldFill -= size;
        if (end == SendEnd::CloseTimeUp) {
            DropHeld();
            break;
        }
    }
    m_holding = holding;
    m_sendingHeld = false;
    return m_heldFill == 0;
}

CTcpTransport::SendEnd CTcpTransport::SendNow(std::span<const std::uint8_t> bytes, bool chainData) {
    // A connection that ends under a send without losing anything (the peer released it, or
    // reset it while it was idle) leaves the bytes for a new connection, once.
    SendEnd end = SendEnd::ConnectionEnded;
    for (int attempt = 0; attempt < 2 && end == SendEnd::ConnectionEnded; ++attempt) {
        TakePeerReset();
        // The rest of a write whose connection ended with a loss would land in another
        // connection after a hole: it does not go.
        if (chainData && m_write == WriteState::Cut)
            return SendEnd::ConnectionEnded;
        Slot slot = ReportedConnection();
        if (slot == Slot::None) {
            if (!Connect(false))
                return SendEnd::ConnectionEnded;
            CoreLockGuard guard(Lock());
            slot = m_connection;
        }
        ICoreTcpSocket* socket = SocketOf(slot);
        if (socket == nullptr)
            return SendEnd::ConnectionEnded;
        OpenAccount(slot);
        end = SendWhileReceiving(*socket, slot, bytes);
        if (end == SendEnd::Sent) {
            m_account.lastSendAt = CoreTickCount();
            m_account.streamSent += bytes.size();
            if (chainData)
                m_account.sent += ApplicationBytes(bytes);
        }
    }
    return end;
}

bool CTcpTransport::InFlightFull(ICoreTcpSocket& socket) {
    // The socket is asked only when what it might not have acknowledged reaches the bound.
    if (m_account.streamSent - m_account.acknowledged < m_account.inFlight)
        return false;
    std::optional<std::uint32_t> unacknowledged = socket.Unacknowledged();
    if (!unacknowledged)
        return false; // the socket cannot tell: its send gate alone holds the sends back
    std::uint64_t acknowledged =
        m_account.streamSent - std::min<std::uint64_t>(*unacknowledged, m_account.streamSent);
    m_account.acknowledged = acknowledged;
    // The bound follows the peer's pace: a peer that acknowledged a whole bound within a
    // second doubles it; over each second, the bound becomes what it acknowledged (a
    // second's buffers filling at the start count for little).
    std::uint64_t gained = acknowledged - std::min(acknowledged, m_account.paceFrom);
    std::uint32_t now = CoreTickCount();
    std::uint32_t elapsed = now - m_account.paceSince;
    std::uint64_t bound = m_account.inFlight;
    if (elapsed >= kTcpAheadTime)
        bound = gained * kTcpAheadTime / elapsed;
    else if (gained >= m_account.inFlight)
        bound = std::uint64_t{m_account.inFlight} * 2;
    if (elapsed >= kTcpAheadTime || gained >= m_account.inFlight) {
        m_account.paceFrom = acknowledged;
        m_account.paceSince = now;
    }
    m_account.inFlight = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(bound, kTcpInFlight, kTcpInFlightMost));
    if (*unacknowledged < m_account.inFlight)
        return false;
    // The socket tells once the peer has acknowledged enough (at once, should it have
    // meanwhile).
    socket.WatchAcknowledgement(m_account.inFlight);
    return true;
}

bool CTcpTransport::ConnectionLives(Slot slot) {
    CoreLockGuard guard(Lock());
    return m_connection == slot;
}

CTcpTransport::SendEnd CTcpTransport::SendWhileReceiving(ICoreTcpSocket& socket, Slot slot,
                                                         std::span<const std::uint8_t> bytes) {
    // A device server without room is flow control: the send waits as long as the connection
    // lives. A peer that sends while it waits for room to send back (an echo) stops reading
    // what the port sends until the port takes what it sent; the port takes it through Pump,
    // on this worker, so the send waits in slices and pumps between them.
    for (;;) {
        std::uint32_t left = Port().CloseDeadline().Remaining();
        if (left == 0)
            return SendEnd::CloseTimeUp;
        std::uint32_t slice = std::min(kSendSlice, left);
        std::uint32_t start = CoreTickCount();
        ForgetNews();
        bool room = !InFlightFull(socket);
        if (room && socket.Send(bytes, slice))
            return SendEnd::Sent;
        m_account.waitedForRoom = true;
        Pump();
        if (!ConnectionLives(slot))
            return SendEnd::ConnectionEnded;
        if (Port().StopWaitingForRoom())
            return SendEnd::GivenUp;
        // Beyond the bound, the wait ends with the peer's acknowledgement; a send refused at
        // once (its connection is failing) waits for the news of the end, which is on its way.
        std::uint32_t spent = CoreTickCount() - start;
        if (spent < slice)
            m_wake->Wait(slice - spent);
    }
}

void CTcpTransport::ForgetNews() {
    while (m_wake->Wait(0)) {
    }
}

void CTcpTransport::Disconnect(bool byTimer) {
    // What was held goes to the connection it was written for (a switch of destination
    // disconnects in the middle of a write); what cannot is not sent.
    m_stalled = false;
    if (!SendHeld())
        DropHeld();
    Slot slot = Slot::None;
    {
        CoreLockGuard guard(Lock());
        slot = m_connection;
        m_connection = Slot::None;
    }
    TakePeerReset();
    if (ICoreTcpSocket* socket = SocketOf(slot)) {
        EndConnection(*socket, slot);
        ForgetReceived(slot);
        m_outgoing.socket.reset();
        m_outgoing.socket = Sockets().CreateTcpSocket(m_outgoing);
        if (m_outgoing.socket &&
            !m_outgoing.socket->Open(0, kTcpDisconnectEvent | kTcpReceiveEvent))
            m_outgoing.socket.reset();
        m_outgoingUsed = false;
        if (m_listening.socket)
            m_listening.socket->EnableDisconnectEvent();
        PostDisconnected(byTimer ? kDisconnectTcpTimer : kDisconnectTcpLocal);
    }
    // An account still open belongs to a connection that ended without a reset.
    CloseAccount(ConnectionEnd::Delivered, std::nullopt);
    OnConnectionChanged(false);
}

void CTcpTransport::EndConnection(ICoreTcpSocket& socket, Slot slot) {
    OpenAccount(slot);
    std::optional<std::uint32_t> left =
        WaitForAcknowledgement(socket, slot, CoreTickCount() + WaitLimit(kTcpAcknowledgeTimeout));
    TakePeerReset();
    if (m_account.slot != slot) {
        // The peer reset it meanwhile (counted there).
        socket.Disconnect(DisconnectMode::Abort, kWaitForever);
        return;
    }
    std::uint32_t release = WaitLimit(kTcpReleaseTimeout);
    if (!left) {
        // No count to go by: the peer's own release is its confirmation.
        bool confirmed = socket.Disconnect(DisconnectMode::Release, release);
        CloseAccount(confirmed ? ConnectionEnd::Delivered : ConnectionEnd::NotConfirmed,
                     std::nullopt);
        return;
    }
    if (*left != 0) {
        // The time is up (or the port is stopping): the connection is reset, and what the peer
        // had not acknowledged when it ended is what it lacks.
        socket.Disconnect(DisconnectMode::Abort, kWaitForever);
        CloseAccount(ConnectionEnd::ResetByPort, socket.Unacknowledged().value_or(*left));
        return;
    }
    // The peer has everything. An outgoing connection ends here, behind our release; the
    // listening socket's endpoint must be free for the next connection, so it waits for the
    // peer's release (and resets without one: nothing is lost by that).
    socket.Disconnect(slot == Slot::Outgoing ? DisconnectMode::ReleaseNow : DisconnectMode::Release,
                      release);
    CloseAccount(ConnectionEnd::Delivered, 0);
}

std::optional<std::uint32_t> CTcpTransport::WaitForAcknowledgement(ICoreTcpSocket& socket,
                                                                   Slot slot,
                                                                   std::uint32_t deadline) {
    for (;;) {
        ForgetNews();
        // Told once nothing is left unacknowledged (or the connection ended).
        socket.WatchAcknowledgement(1);
        std::optional<std::uint32_t> left = socket.Unacknowledged();
        if (!left || *left == 0)
            return left;
        {
            CoreLockGuard guard(Lock());
            if (DataSocket(slot)->resets != m_account.resets)
                return left; // the peer reset it
        }
        std::uint32_t remaining = MillisecondsUntil(deadline);
        if (remaining == 0 || Port().StopWaitingForRoom())
            return left;
        // A peer that waits for the port to read before it reads on gets its data taken
        // meanwhile.
        Pump();
        m_wake->Wait(std::min(kSendSlice, remaining));
    }
}

void CTcpTransport::OpenAccount(Slot slot) {
    if (m_account.slot == slot)
        return;
    CloseAccount(ConnectionEnd::Delivered, std::nullopt);
    std::uint32_t now = CoreTickCount();
    CoreLockGuard guard(Lock());
    m_account = {.slot = slot, .resets = DataSocket(slot)->resets, .paceSince = now};
}

void CTcpTransport::CloseAccount(ConnectionEnd end, std::optional<std::uint32_t> unacknowledged) {
    if (m_account.slot == Slot::None)
        return;
    ConnectionAccount account = std::exchange(m_account, ConnectionAccount{});
    auto clamp = [](std::uint64_t count) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
    };
    std::uint32_t lost = 0;
    switch (end) {
    case ConnectionEnd::Delivered:
        break;
    case ConnectionEnd::ResetByPeer:
    case ConnectionEnd::GivenUp:
        // A device server that had taken everything and then resets an idle connection (an
        // idle time-out, a restart) lost nothing; nor did an idle one TCP gave up. Otherwise
        // its TCP acknowledges what fits its buffers whether or not its program read it:
        // everything the connection carried may be lost, an upper bound.
        if (!unacknowledged || *unacknowledged != 0) {
            lost = clamp(account.sent);
            std::uint32_t& count =
                end == ConnectionEnd::GivenUp ? m_undelivered.givenUp : m_undelivered.resetByPeer;
            count = clamp(std::uint64_t{count} + lost);
        }
        break;
    case ConnectionEnd::ResetByPort:
        // The stream bytes the peer lacked, no more than the application's bytes it carried.
        lost = clamp(std::min<std::uint64_t>(unacknowledged.value_or(0), account.sent));
        CountUnconfirmed(lost);
        break;
    case ConnectionEnd::NotConfirmed:
        lost = clamp(account.sent);
        CountUnconfirmed(lost);
        break;
    }
    if (lost == 0)
        return;
    // The write under way is cut here: its rest never goes on another connection.
    m_cutToTell = true;
    if (m_write == WriteState::Running)
        m_write = WriteState::Cut;
}

void CTcpTransport::TakePeerReset() {
    if (m_account.slot == Slot::None)
        return;
    CTcpDataSocket& socket = *DataSocket(m_account.slot);
    std::uint32_t resetAt = 0;
    bool givenUp = false;
    {
        CoreLockGuard guard(Lock());
        if (socket.resets == m_account.resets)
            return;
        resetAt = socket.resetAt;
        givenUp = socket.givenUp;
    }
    bool idle = !m_account.waitedForRoom && m_heldFill == 0 &&
                resetAt - m_account.lastSendAt >= kTcpSettleTime;
    CloseAccount(givenUp ? ConnectionEnd::GivenUp : ConnectionEnd::ResetByPeer,
                 idle ? std::optional<std::uint32_t>(0) : std::nullopt);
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
    if (pump) {
        PostItem(kWorkPump);
        // A worker that waits for room or acknowledgement takes them meanwhile.
        m_wake->Signal();
    }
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
    {
        CoreLockGuard guard(Lock());
        LearnPeerLocked(remote);
    }
    PostAddressRecord(MON_PEER_ACCEPTED, remote, kMonitorProtocolTcp);
    PostItem(kWorkReportConnectionState);
}

void CTcpTransport::OnDisconnect(Slot slot, PeerDisconnect how) {
    if (how == PeerDisconnect::Released)
        PostItem(slot == Slot::Outgoing ? kWorkConfirmOutgoing : kWorkConfirmListening);
    else
        ReportLoss(slot, kDisconnectTcpAbortedByPeer, how == PeerDisconnect::GivenUp);
    // A worker that waits on the connection looks at it again.
    m_wake->Signal();
}

void CTcpTransport::ConfirmRelease(Slot slot) {
    if (ICoreTcpSocket* socket = SocketOf(slot))
        socket->Disconnect(DisconnectMode::Confirm, 0);
    ReportLoss(slot, kDisconnectTcpReleasedByPeer);
    if (m_account.slot == slot) {
        TakePeerReset();
        CloseAccount(ConnectionEnd::Delivered, std::nullopt);
    }
}

void CTcpTransport::ReportLoss(Slot slot, std::uint32_t reason, bool givenUp) {
    {
        CoreLockGuard guard(Lock());
        // Counted with the connection's end, so that the worker, which takes the connection
        // and opens its account under the same lock, finds either the connection or the
        // reset. A reset of a connection the port is ending counts too: the worker waits on it.
        if (reason == kDisconnectTcpAbortedByPeer) {
            ++DataSocket(slot)->resets;
            DataSocket(slot)->resetAt = CoreTickCount();
            DataSocket(slot)->givenUp = givenUp;
        }
        // A socket that no longer carries the connection has nothing more to report.
        if (m_connection != slot)
            return;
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
    // The peer left the old connection for a new one: as good as its reset.
    if (m_account.slot == Slot::Listening)
        CloseAccount(ConnectionEnd::ResetByPeer, m_listening.socket->Unacknowledged());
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
