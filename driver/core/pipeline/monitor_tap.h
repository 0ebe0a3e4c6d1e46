#pragma once
// Stage of the transmit chain that reports each packet passing through it to the monitor
// (MON_DATA_SENT) before it passes it on. Received data are recorded by the port's sink
// (receive_sink.h), which alone knows what it stored and when a read can take it.

#include "driver/core/pipeline/filter_node.h"

#include <cstdint>

class IPortCore;

class CMonitorTap : public CFilterNode {
public:
    explicit CMonitorTap(IPortCore& port) : m_port(port) {}

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    IPortCore& m_port;
};
