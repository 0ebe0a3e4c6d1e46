#pragma once
// Stage that reports the bytes passing through it to the monitor: MON_DATA_SENT on the transmit
// chain before it passes them on, MON_DATA_RECEIVED on the receive chain for the bytes that the
// port's sink took, as the sink takes them (the tap is the sink's witness), so that the record
// comes before the application can read the bytes.

#include "driver/core/filter_node.h"

#include <cstdint>

class IPortCore;

class CMonitorTap : public CFilterNode {
public:
    CMonitorTap(IPortCore& port, std::uint32_t kind) : m_port(port), m_kind(kind) {}

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    void OnWitnessed(std::span<const std::uint8_t> bytes) override;

    IPortCore& m_port;
    std::uint32_t m_kind;
};
