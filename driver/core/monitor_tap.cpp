#include "driver/core/monitor_tap.h"

#include "driver/core/port_core.h"

std::uint32_t CMonitorTap::Write(std::span<const std::uint8_t> bytes) {
    PostPortRecord(m_port, m_kind, bytes);
    return PassOn(bytes);
}
