#pragma once
// One load (or store) of a settings object's values through an open registry key: one call per
// value, each returning whether it succeeded. In load mode a call leaves its target untouched
// when the value is absent or cannot be read. Every value is outside input: any type, any size.

#include "driver/core/byte_list.h"
#include "driver/core/ip_endpoint.h"
#include "driver/core/registry_key.h"
#include "driver/core/status_codes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

enum class ExchangeDirection { Load, Store };

class CRegValueExchange {
public:
    CRegValueExchange(IRegistryKey& key, ExchangeDirection direction)
        : m_key(key), m_direction(direction) {}
    CRegValueExchange(const CRegValueExchange&) = delete;
    CRegValueExchange& operator=(const CRegValueExchange&) = delete;

    bool IsStoring() const { return m_direction == ExchangeDirection::Store; }
    IRegistryKey& Key() { return m_key; }
    // Status of the last call that failed for want of memory, else success.
    PortStatus Status() const { return m_status; }

    // Text of any type, taken up to its first NUL. Longer than a counted string can hold
    // (32766 characters) counts as unreadable.
    bool String(std::string_view name, std::u16string& target);
    // Numbers: the data's first four bytes as a little-endian number (fewer bytes are
    // zero-extended), stored cut to 32, 16 or 8 bits. Empty data, or data above 8 bytes, count
    // as unreadable. In store mode the 32-bit form writes a REG_DWORD.
    bool Number32(std::string_view name, std::uint32_t& target);
    bool Number16(std::string_view name, std::uint16_t& target);
    bool Number8(std::string_view name, std::uint8_t& target);
    // The data bytes as they stand; an empty value empties the list. Out of memory: the list is
    // unchanged, false, and Status() tells why.
    bool Bytes(std::string_view name, CByteList& target);
    // An IP number and a 16-bit port; an unreadable part leaves that part of the address.
    bool AddressPair(std::string_view ipName, std::string_view portName, IpEndpoint& target);
    // MAC text of at most 31 characters (a longer value counts as unreadable); true only when
    // six numbers were parsed. Bytes parsed before a failure stay written.
    bool Mac(std::string_view name, std::array<std::uint8_t, 6>& target);

private:
    bool ReadNumber(std::string_view name, std::uint32_t& value);

    IRegistryKey& m_key;
    ExchangeDirection m_direction;
    PortStatus m_status = 0;
};
