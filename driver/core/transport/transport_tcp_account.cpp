// The TCP transport's account of each connection it sends on: opened when the port first
// sends on a connection, closed where the connection ends, with what the way it ended says
// may be lost counted in the port's undelivered data; and the peer's resets, counted with
// the connection's end in the indication context.

#include "driver/core/transport/transport_tcp.h"

#include "driver/core/core_timer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

void CTcpTransport::OpenAccount(Slot slot) {
    if (m_account.slot == slot)
        return;
    CloseAccount(ConnectionEnd::Delivered, std::nullopt);
    std::uint32_t now = CoreTickCount();
    CoreLockGuard guard(Lock());
    m_account = {.slot = slot, .resets = DataSocket(slot)->resets, .inFlight = CTcpInFlightBound(now)};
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
    bool idle = !m_account.waitedForRoom && m_held.Size() == 0 &&
                resetAt - m_account.lastSendAt >= kTcpSettleTime;
    CloseAccount(givenUp ? ConnectionEnd::GivenUp : ConnectionEnd::ResetByPeer,
                 idle ? std::optional<std::uint32_t>(0) : std::nullopt);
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
