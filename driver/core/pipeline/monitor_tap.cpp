/*
 * Reports each written block to the monitor as sent data, then passes it on unchanged.
 */
#include "driver/core/pipeline/monitor_tap.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/port_core.h"

std::uint32_t CMonitorTap::Write(std::span<const std::uint8_t> bytes) {
    PostPortRecord(m_port, MON_DATA_SENT, bytes);
    return PassOn(bytes);
}
