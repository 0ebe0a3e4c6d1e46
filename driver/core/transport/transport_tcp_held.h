#pragma once
// The bytes of the transmit chain that the TCP transport holds: the packets of a write while it
// runs, which leave joined, and the bytes a send gave up waiting for room for, which go before
// anything else. One block from CoreAllocate: made with the transport, and grown only for a
// stalled send, which holds the rest of the write the port had taken.
//
// The worker's alone.

#include <cstdint>
#include <span>

class CTcpHeldBytes {
public:
    CTcpHeldBytes() = default;
    ~CTcpHeldBytes();
    CTcpHeldBytes(const CTcpHeldBytes&) = delete;
    CTcpHeldBytes& operator=(const CTcpHeldBytes&) = delete;

    // Makes the block with room for `capacity` bytes; false when memory is short.
    bool Allocate(std::uint32_t capacity);
    // Keeps `bytes` behind those held; false when they do not fit and the block may not move
    // (`mayMove` false: a send has the held bytes under way) or cannot grow.
    bool Hold(std::span<const std::uint8_t> bytes, bool mayMove);
    std::span<const std::uint8_t> Bytes() const { return {m_data, m_fill}; }
    std::uint32_t Size() const { return m_fill; }
    // The first `count` of the held bytes went (or were dropped).
    void Consume(std::uint32_t count);
    void Clear() { m_fill = 0; }

private:
    std::uint8_t* m_data = nullptr; // m_capacity bytes from CoreAllocate
    std::uint32_t m_capacity = 0;
    std::uint32_t m_fill = 0;
};
