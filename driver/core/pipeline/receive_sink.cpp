/*
 * Posts the monitor record for received bytes only while the sink records and only for non-empty
 * spans; the mask travels with the piece.
 */
#include "driver/core/pipeline/receive_sink.h"

#include "driver/core/monitor/monitor_record.h"
#include "driver/core/port_core.h"

void CReceiveSink::RecordReceived(std::span<const std::uint8_t> bytes, std::uint8_t mask) {
    if (bytes.empty() || !m_recording.load(std::memory_order_relaxed))
        return;
    MonitorPiece piece{bytes.data(), bytes.size(), mask};
    PostPortRecord(m_port, MON_DATA_RECEIVED, std::span<const MonitorPiece>(&piece, 1));
}
