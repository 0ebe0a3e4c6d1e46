/*
 * Owns one CoreAllocate block together with its length. A move hands the block over and leaves the
 * source empty. Free releases it, Assign copies bytes into a new block, and Adopt takes a caller's
 * block.
 */
#include "driver/core/byte_list.h"

#include "driver/core/core_memory.h"

#include <cstring>
#include <utility>

CByteList::CByteList(CByteList&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0)) {}

CByteList& CByteList::operator=(CByteList&& other) noexcept {
    // A self-move is skipped, because Free would otherwise release the block about to be taken.
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

void CByteList::Free() {
    CoreFree(m_data);
    m_data = nullptr;
    m_length = 0;
}

bool CByteList::Assign(std::span<const std::uint8_t> bytes) {
    // Empty input frees the block and still succeeds.
    if (bytes.empty()) {
        Free();
        return true;
    }
    auto* block = static_cast<std::uint8_t*>(CoreAllocate(bytes.size()));
    // When the allocation fails, the old contents stay as they were.
    if (block == nullptr)
        return false;
    std::memcpy(block, bytes.data(), bytes.size());
    Adopt(block, static_cast<std::uint32_t>(bytes.size()));
    return true;
}

void CByteList::Adopt(std::uint8_t* block, std::uint32_t length) {
    Free();
    m_data = block;
    // A null block keeps the length at 0, whatever length was passed.
    m_length = block == nullptr ? 0 : length;
}
