/*
 * Sets the bound from the peer's acknowledgements. After a second or more it becomes the bytes
 * acknowledged per second. Sooner, acknowledging a whole bound doubles it. Either case restarts
 * the measurement, and the result is clamped.
 */
#include "driver/core/transport/transport_tcp_in_flight.h"

#include <algorithm>

void CTcpInFlightBound::Follow(std::uint64_t acknowledged, std::uint32_t now) {
    std::uint64_t gained = acknowledged - std::min(acknowledged, m_paceFrom);
    std::uint32_t elapsed = now - m_paceSince;
    std::uint64_t bound = m_bound;
    if (elapsed >= kTcpAheadTime)
        bound = gained * kTcpAheadTime / elapsed;
    else if (gained >= m_bound)
        bound = std::uint64_t{m_bound} * 2;
    if (elapsed >= kTcpAheadTime || gained >= m_bound) {
        m_paceFrom = acknowledged;
        m_paceSince = now;
    }
    m_bound =
        static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bound, kTcpInFlight, kTcpInFlightMost));
}
