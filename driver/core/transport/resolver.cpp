/*
 * Looks up a device server's IP address by its MAC address. Query marks the query as waiting, arms
 * a timed wait on the wakeup semaphore, broadcasts the status request and blocks.
 * OnReceiveDatagram signals that semaphore for a matching reply. The state read under the lock
 * then tells a reply from a time-out.
 */
#include "driver/core/transport/resolver.h"

#include "driver/core/decimal_text.h"

namespace {
constexpr IpEndpoint kStatusBroadcast = {0xFFFFFFFF, kCommandPort};
constexpr std::uint8_t kStatusRequest[] = {'X'};
} // namespace

CResolverSocket::CResolverSocket(ICoreSocketFactory& sockets)
    : m_sockets(sockets), m_lock(CreateCoreLock()), m_wakeup(CreateCoreSemaphore()) {}

CResolverSocket::~CResolverSocket() {
    Close();
    m_wait.Disarm();
}

bool CResolverSocket::Open() {
    m_socket = m_sockets.CreateUdpSocket(*this);
    if (!m_socket) {
        m_status = CoreStatusCodes().noMemory;
        return false;
    }
    if (m_socket->Open(0))
        return true;
    m_status = m_socket->Status();
    m_socket.reset();
    return false;
}

void CResolverSocket::Close() {
    m_socket.reset();
}

void CResolverSocket::DrainWakeups() {
    while (m_wakeup->Wait(0)) {
    }
}

bool CResolverSocket::Query(const MacAddress& mac, IpEndpoint& found) {
    {
        CoreLockGuard guard(*m_lock);
        // The state is set to Waiting before the broadcast goes out, so a reply that arrives at
        // once is still accepted.
        m_state = QueryState::Waiting;
        m_wanted = mac;
    }
    m_wait.Arm(m_wakeup.get(), &m_timeoutWord, CoreStatusCodes().timeout, kResolveReplyTimeout);
    if (m_socket)
        m_socket->SendTo(kStatusBroadcast, kStatusRequest, kSendLimit);
    m_wakeup->Wait(kWaitForever);
    m_wait.Disarm();
    bool answered = false;
    {
        CoreLockGuard guard(*m_lock);
        answered = m_state == QueryState::Found;
        if (answered)
            found = m_found;
        m_state = QueryState::Idle;
    }
    // A reply and the expiry may both signal. Leftover signals are drained so that the next
    // Query's wait does not end at once.
    DrainWakeups();
    return answered;
}

bool CResolverSocket::OnReceiveDatagram(const IpEndpoint& source,
                                        std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || source.port != kCommandPort || (bytes[0] != 'A' && bytes[0] != 'a'))
        return true;
    MacAddress mac{};
    ParseMacText(bytes.subspan(1), BlankSet::CLocale, mac);
    CoreLockGuard guard(*m_lock);
    // Only the first matching reply of a waiting query counts. Once the state is Found, later
    // replies are dropped.
    if (m_state != QueryState::Waiting || mac != m_wanted)
        return true;
    m_found = source;
    m_state = QueryState::Found;
    m_wakeup->Signal();
    return true;
}
