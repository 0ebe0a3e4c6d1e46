// The TCP transport's sending: the packets of a write joined into few sends, the bytes held
// while a write runs or after a send gave up waiting, and the wait for room, in the socket's
// send gate or under the bound of what the peer has not acknowledged, which follows the
// peer's pace.

#include "driver/core/transport/transport_tcp.h"

#include "driver/core/core_timer.h"
#include "driver/core/onfly/inband_escape.h"
#include "driver/core/port_core.h"

#include <algorithm>
#include <cstdint>
#include <utility>

std::int32_t CTcpTransport::Send(std::span<const std::uint8_t> bytes) {
    // A command goes behind what is held: when that cannot all go, neither does the command.
    if (!SendHeld())
        return -1;
    return SendNow(bytes, false) == SendEnd::Sent ? static_cast<std::int32_t>(bytes.size()) : -1;
}

void CTcpTransport::SendPacket(std::span<const std::uint8_t> bytes) {
    // A packet that fills a send of its own, with nothing held before it, goes as it is.
    if (m_held.Size() == 0 && !m_stalled && (!m_holding || bytes.size() >= kTcpJoinedSend)) {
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
        if (!m_stalled && m_held.Size() < kTcpJoinedSend)
            take = std::min<std::size_t>(take, kTcpJoinedSend - m_held.Size());
        std::span<const std::uint8_t> piece = bytes.first(take);
        bytes = bytes.subspan(take);
        if (m_write == WriteState::Cut || !Hold(piece)) {
            DropChainBytes(piece);
            continue;
        }
        if (!m_stalled && (m_held.Size() >= kTcpJoinedSend || !m_holding))
            SendHeld();
    }
}

bool CTcpTransport::Hold(std::span<const std::uint8_t> bytes) {
    // Only a stalled send holds more than one joined send: the rest of the piece of the write
    // under way, which the port has taken. The bytes a send has under way stay put.
    return m_held.Hold(bytes, !m_sendingHeld);
}

std::uint32_t CTcpTransport::ApplicationBytes(std::span<const std::uint8_t> bytes) {
    if (!DataEscaped())
        return static_cast<std::uint32_t>(bytes.size());
    // Each 0xFF of the application's is followed by its escape, perhaps in the next block.
    std::uint32_t escapes = 0;
    for (auto rest = bytes; const std::uint8_t* found = FindEscape(rest);
         rest = rest.subspan(static_cast<std::size_t>(found - rest.data()) + 1)) {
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
    DropChainBytes(m_held.Bytes());
    m_held.Clear();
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
    if (m_held.Size() != 0)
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
    while (m_held.Size() != 0) {
        if (m_write == WriteState::Cut) {
            DropHeld();
            break;
        }
        std::uint32_t size = std::min(m_held.Size(), kTcpJoinedSend);
        std::span<const std::uint8_t> first = m_held.Bytes().first(size);
        SendEnd end = SendNow(first, true);
        if (end == SendEnd::GivenUp) {
            m_stalled = true;
            break;
        }
        if (end != SendEnd::Sent)
            DropChainBytes(first);
        m_held.Consume(size);
        if (end == SendEnd::CloseTimeUp) {
            DropHeld();
            break;
        }
    }
    m_holding = holding;
    m_sendingHeld = false;
    return m_held.Size() == 0;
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
    if (m_account.streamSent - m_account.acknowledged < m_account.inFlight.Bytes())
        return false;
    std::optional<std::uint32_t> unacknowledged = socket.Unacknowledged();
    if (!unacknowledged)
        return false; // the socket cannot tell: its send gate alone holds the sends back
    m_account.acknowledged =
        m_account.streamSent - std::min<std::uint64_t>(*unacknowledged, m_account.streamSent);
    m_account.inFlight.Follow(m_account.acknowledged, CoreTickCount());
    if (*unacknowledged < m_account.inFlight.Bytes())
        return false;
    // The socket tells once the peer has acknowledged enough (at once, should it have
    // meanwhile).
    socket.WatchAcknowledgement(m_account.inFlight.Bytes());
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
