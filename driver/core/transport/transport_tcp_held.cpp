/*
 * Keeps the held bytes in one block from CoreAllocate, always starting at its start: Allocate
 * replaces the block, Hold appends and grows it only when allowed, and Consume drops bytes from
 * the front.
 */
#include "driver/core/transport/transport_tcp_held.h"

#include "driver/core/core_memory.h"

#include <algorithm>
#include <cstring>

CTcpHeldBytes::~CTcpHeldBytes() {
    if (m_data != nullptr)
        CoreFree(m_data);
}

bool CTcpHeldBytes::Allocate(std::uint32_t capacity) {
    if (m_data != nullptr)
        CoreFree(m_data);
    m_fill = 0;
    m_data = static_cast<std::uint8_t*>(CoreAllocate(capacity));
    m_capacity = m_data != nullptr ? capacity : 0;
    return m_data != nullptr;
}

bool CTcpHeldBytes::Hold(std::span<const std::uint8_t> bytes, bool mayMove) {
    if (bytes.size() > m_capacity - m_fill) {
        if (!mayMove)
            return false;
        // Grows to the larger of what is needed and double the capacity: capacity 100, fill 90 and
        // 30 new bytes give max(120, 200) = 200. The 64-bit sums let the next check refuse sizes
        // beyond 32 bits.
        std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{m_fill} + bytes.size(),
                                                       std::uint64_t{m_capacity} * 2);
        if (wanted > UINT32_MAX)
            return false;
        auto* larger = static_cast<std::uint8_t*>(CoreAllocate(static_cast<std::size_t>(wanted)));
        if (larger == nullptr)
            return false;
        if (m_fill != 0)
            std::memcpy(larger, m_data, m_fill);
        if (m_data != nullptr)
            CoreFree(m_data);
        m_data = larger;
        m_capacity = static_cast<std::uint32_t>(wanted);
    }
    if (!bytes.empty())
        std::memcpy(m_data + m_fill, bytes.data(), bytes.size());
    m_fill += static_cast<std::uint32_t>(bytes.size());
    return true;
}

void CTcpHeldBytes::Consume(std::uint32_t count) {
    // A count beyond the fill empties the block.
    count = std::min(count, m_fill);
    std::memmove(m_data, m_data + count, m_fill - count);
    m_fill -= count;
}
