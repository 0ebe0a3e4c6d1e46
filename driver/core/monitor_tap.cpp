#include "driver/core/monitor_tap.h"

#include "driver/core/monitor_record.h"
#include "driver/core/port_core.h"

std::uint32_t CMonitorTap::Write(std::span<const std::uint8_t> bytes) {
    // Received data are reported as the sink takes them: bytes a TCP transport keeps come again
    // later and are reported then, once; bytes lost to an overrun are reported as that.
    if (m_kind != MON_DATA_RECEIVED)
        PostPortRecord(m_port, m_kind, bytes);
    return PassOn(bytes);
}

void CMonitorTap::OnWitnessed(std::span<const std::uint8_t> bytes) {
    PostPortRecord(m_port, m_kind, bytes);
}
