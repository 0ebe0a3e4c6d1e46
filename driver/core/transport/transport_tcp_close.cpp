// The TCP transport's ends of a connection: the port's disconnect, which releases once the
// peer acknowledged everything and resets when that takes too long; the peer's release,
// which the port confirms; and the peer's connecting again, which drops the old connection.

#include "driver/core/transport/transport_tcp.h"

#include "driver/core/core_timer.h"
#include "driver/core/port_core.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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
