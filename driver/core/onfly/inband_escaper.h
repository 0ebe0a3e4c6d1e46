#pragma once
// In-band transmit stage: every 0xFF byte of application data is sent twice, so that the
// device server can tell data from the in-band commands (0xFF 0x02 ...). The escaped bytes of
// one write leave as one block.
//
// Concurrency: runs only in the port's worker.

#include "driver/core/pipeline/filter_node.h"

#include <cstdint>

class CInbandEscaper : public CFilterNode {
public:
    explicit CInbandEscaper(StageOwnership ownership = StageOwnership::Member)
        : CFilterNode(ownership) {}
    ~CInbandEscaper() override;

    std::uint32_t Write(std::span<const std::uint8_t> bytes) override;

private:
    // Passes the escaped bytes on in runs, when no buffer for the whole write can be had.
    void WriteInRuns(std::span<const std::uint8_t> bytes);

    // Grows to the largest escaped write seen, so steady traffic allocates nothing.
    std::uint8_t* m_buffer = nullptr;
    std::size_t m_capacity = 0;
};
