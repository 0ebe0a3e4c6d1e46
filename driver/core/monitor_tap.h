#pragma once
// Stage that reports the bytes passing through it to the monitor: MON_DATA_SENT on the transmit
// chain before it passes them on, MON_DATA_RECEIVED on the receive chain for the bytes that the
// stages below took.

#include "driver/core/filter_node.h"

#include <cstdint>

class IPortCore;

class CMonitorTap : public CFilterNode {
public:
    CMonitorTap(IPortCore& port, std::uint32_t kind) : m_port(port), m_kind(kind) {}

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    IPortCore& m_port;
    std::uint32_t m_kind;
};
