#include "driver/core/monitor_tap.h"

#include "driver/core/monitor_record.h"
#include "driver/core/port_core.h"

#include <algorithm>

std::uint32_t CMonitorTap::Write(std::span<const std::uint8_t> bytes) {
    if (m_kind != MON_DATA_RECEIVED) {
        PostPortRecord(m_port, m_kind, bytes);
        return PassOn(bytes);
    }
    // Received data are reported as far as the port took them: bytes a TCP transport keeps come
    // again later and are reported then, once; bytes lost to an overrun are reported as that.
    std::uint32_t taken =
        static_cast<std::uint32_t>(std::min<std::size_t>(PassOn(bytes), bytes.size()));
    if (taken != 0)
        PostPortRecord(m_port, m_kind, bytes.first(taken));
    return taken;
}
