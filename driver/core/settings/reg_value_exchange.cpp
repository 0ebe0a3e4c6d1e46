/*
 * Reads registry values into settings fields through an IRegistryKey, with the value text decoded
 * in the key's TextForm. Strings and byte lists are read in two calls: first an empty buffer to
 * learn the size, then a buffer of that size. Numbers and MAC text use one fixed buffer instead.
 * When a value is absent, has an unexpected size or fails to read, the call returns false. The
 * string, number and byte readers then leave their target as it was. Only Number32 does anything
 * in store mode.
 */
#include "driver/core/settings/reg_value_exchange.h"

#include "driver/core/core_memory.h"
#include "driver/core/decimal_text.h"

#include <vector>

namespace {

// Eight bytes fit, so an 8-byte value still reads (low four bytes taken); a longer one comes back
// TooLarge and fails.
constexpr std::size_t kNumberBufferBytes = 8;
constexpr std::size_t kMaximumStringBytes = 65532; // a counted string's limit, without NUL
constexpr std::size_t kMacTextUnits = 32;          // 31 characters and a NUL
constexpr std::size_t kMacTextCharacters = 31;

// Decodes value data as text of the platform's form, up to the first NUL.
std::u16string DecodeText(std::span<const std::uint8_t> data, TextForm form) {
    std::u16string text;
    if (form == TextForm::Ansi) {
        // ANSI bytes are widened one to one into UTF-16 units, with no code-page mapping.
        for (std::uint8_t byte : data) {
            if (byte == 0)
                break;
            text.push_back(static_cast<char16_t>(byte));
        }
        return text;
    }
    // UTF-16 units are little-endian pairs, and an odd trailing byte is dropped; for example,
    // bytes 41 00 42 00 00 00 decode to "AB".
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

// The blank test of the number parser follows the platform: the C locale's on Windows
// 2000/XP (UTF-16 registry), the narrower set on Windows 9x (ANSI registry).
BlankSet BlanksOf(TextForm form) {
    return form == TextForm::Ansi ? BlankSet::TabLineEndSpace : BlankSet::CLocale;
}

} // namespace

bool CRegValueExchange::String(std::string_view name, std::u16string& target) {
    if (IsStoring())
        return false;
    // The probe with an empty buffer learns the size; Absent or Failed ends here with the target
    // kept.
    ValueRead size = m_key.ReadValue(name, {});
    if (size.result == ValueResult::Read) { // an empty value
        target.clear();
        return true;
    }
    // The limit allows 65534 bytes: 32766 UTF-16 characters plus their 2-byte NUL.
    if (size.result != ValueResult::TooLarge || size.length > kMaximumStringBytes + 2)
        return false;
    std::vector<std::uint8_t> data(size.length);
    ValueRead read = m_key.ReadValue(name, data);
    // The value may change between the two reads; if it has grown, the second read is TooLarge and
    // fails.
    if (read.result != ValueResult::Read)
        return false;
    // Only the bytes actually read are decoded, since the second read may return fewer than the
    // probe reported.
    target = DecodeText(std::span(data).first(read.length), m_key.ValueTextForm());
    return true;
}

bool CRegValueExchange::ReadNumber(std::string_view name, std::uint32_t& value) {
    std::array<std::uint8_t, kNumberBufferBytes> data{};
    ValueRead read = m_key.ReadValue(name, data);
    // Empty data counts as unreadable, and data above eight bytes already failed as TooLarge.
    if (read.result != ValueResult::Read || read.length == 0)
        return false;
    value = 0;
    // Fewer than four bytes are zero-extended; for example, bytes 34 12 give 0x1234.
    for (std::size_t i = 0; i < 4 && i < read.length; ++i)
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return true;
}

bool CRegValueExchange::Number32(std::string_view name, std::uint32_t& target) {
    if (IsStoring())
        return m_key.WriteDword(name, target);
    std::uint32_t value = 0;
    if (!ReadNumber(name, value))
        return false;
    target = value;
    return true;
}

bool CRegValueExchange::Number16(std::string_view name, std::uint16_t& target) {
    if (IsStoring())
        return false;
    std::uint32_t value = 0;
    if (!ReadNumber(name, value))
        return false;
    // The high bits are cut off, so 0x12345 is stored as 0x2345.
    target = static_cast<std::uint16_t>(value);
    return true;
}

bool CRegValueExchange::Number8(std::string_view name, std::uint8_t& target) {
    if (IsStoring())
        return false;
    std::uint32_t value = 0;
    if (!ReadNumber(name, value))
        return false;
    // The high bits are cut off, so 0x1FF is stored as 0xFF.
    target = static_cast<std::uint8_t>(value);
    return true;
}

bool CRegValueExchange::Bytes(std::string_view name, CByteList& target) {
    if (IsStoring())
        return false;
    ValueRead size = m_key.ReadValue(name, {});
    if (size.result == ValueResult::Read) { // zero-length value
        target.Free();
        return true;
    }
    // A CByteList length is 32 bits, so a larger size cannot be held and counts as unreadable.
    if (size.result != ValueResult::TooLarge || size.length > UINT32_MAX)
        return false;
    auto* block = static_cast<std::uint8_t*>(CoreAllocate(size.length));
    if (block == nullptr) {
        // The out-of-memory status is recorded for Status(), while the target list stays
        // unchanged.
        m_status = CoreStatusCodes().noMemory;
        return false;
    }
    ValueRead read = m_key.ReadValue(name, std::span(block, size.length));
    if (read.result != ValueResult::Read) {
        CoreFree(block);
        return false;
    }
    // A value emptied between the two reads is treated like an empty value.
    if (read.length == 0) {
        CoreFree(block);
        target.Free();
        return true;
    }
    // The block is not freed here because the list takes it over, with the length that was read
    // rather than the probed size.
    target.Adopt(block, static_cast<std::uint32_t>(read.length));
    return true;
}

bool CRegValueExchange::AddressPair(std::string_view ipName, std::string_view portName,
                                    IpEndpoint& target) {
    // Both parts are always tried, so a readable port is taken even when the IP is unreadable.
    bool ipRead = Number32(ipName, target.ip);
    bool portRead = Number16(portName, target.port);
    return ipRead && portRead;
}

bool CRegValueExchange::Mac(std::string_view name, std::array<std::uint8_t, 6>& target) {
    if (IsStoring())
        return false;
    TextForm form = m_key.ValueTextForm();
    std::size_t unitBytes = form == TextForm::Utf16 ? 2 : 1;
    // The buffer holds 32 text units in the platform's width: 64 bytes for UTF-16, 32 for ANSI;
    // anything longer comes back TooLarge.
    std::vector<std::uint8_t> data(kMacTextUnits * unitBytes);
    ValueRead read = m_key.ReadValue(name, data);
    if (read.result != ValueResult::Read)
        return false;
    std::u16string text = DecodeText(std::span(data).first(read.length), form);
    // A full 32-unit value without a NUL decodes to 32 characters and is cut to 31.
    if (text.size() > kMacTextCharacters)
        text.resize(kMacTextCharacters);
    return ParseMacText(std::span<const char16_t>(text), BlanksOf(form), target);
}
