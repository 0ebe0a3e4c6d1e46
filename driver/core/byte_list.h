#pragma once
// An owned list of bytes {pointer, length} in core memory: switch prefixes and identifiers,
// start and end characters. Move-only.

#include <cstddef>
#include <cstdint>
#include <span>

class CByteList {
public:
    CByteList() = default;
    ~CByteList() { Free(); }
    CByteList(CByteList&& other) noexcept;
    CByteList& operator=(CByteList&& other) noexcept;
    CByteList(const CByteList&) = delete;
    CByteList& operator=(const CByteList&) = delete;

    const std::uint8_t* Data() const { return m_data; }
    std::uint32_t Length() const { return m_length; }
    bool Empty() const { return m_length == 0; }
    std::span<const std::uint8_t> Bytes() const { return {m_data, m_length}; }
    std::uint8_t operator[](std::uint32_t index) const { return m_data[index]; }

    void Free();
    // Replaces the list by a copy of `bytes`; false (list unchanged) when memory is short.
    bool Assign(std::span<const std::uint8_t> bytes);
    // Takes over a block from CoreAllocate (null with length 0 empties the list).
    void Adopt(std::uint8_t* block, std::uint32_t length);

private:
    std::uint8_t* m_data = nullptr;
    std::uint32_t m_length = 0;
};
