/*
 * Provides 32-bit number parsing and IPv4 text conversion in the Windows library's forms.
 * ParseNumber does the scan shared by strtol and strtoul, which then clamp or wrap its magnitude
 * to 32 bits, and ParseInetAddress reads the one- to four-part dotted forms that inet_addr turns
 * into a network-order address.
 */
#include "platform/win32/crt32.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace crt32 {
namespace {

constexpr std::uint64_t kUnsignedLimit = 0xFFFFFFFFull;

// Digit value of a character in bases up to 36, or 36 for none.
unsigned DigitValue(char character) {
    if (character >= '0' && character <= '9')
        return static_cast<unsigned>(character - '0');
    if (character >= 'a' && character <= 'z')
        return static_cast<unsigned>(character - 'a' + 10);
    if (character >= 'A' && character <= 'Z')
        return static_cast<unsigned>(character - 'A' + 10);
    return 36;
}

struct ParsedNumber {
    std::uint64_t magnitude = 0; // clamped just above 32 bits, so overflow stays visible
    bool negative = false;
    bool anyDigit = false;
    const char* end = nullptr;
};

ParsedNumber ParseNumber(const char* text, int base) {
    ParsedNumber result;
    result.end = text;
    // An invalid base, or a null text, yields no digits, 0, and an end at the text.
    if (text == nullptr || base < 0 || base == 1 || base > 36)
        return result;
    const char* cursor = text;
    while (std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    if (*cursor == '-' || *cursor == '+')
        result.negative = *cursor++ == '-';
    // Base 0 picks the base from the prefix: "0x1A" reads as 16, "017" as 8, and "17" as 10.
    if (base == 0) {
        if (cursor[0] != '0')
            base = 10;
        else if (cursor[1] == 'x' || cursor[1] == 'X')
            base = 16;
        else
            base = 8;
    }
    if (base == 16 && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X'))
        cursor += 2;
    for (unsigned digit; (digit = DigitValue(*cursor)) < static_cast<unsigned>(base); ++cursor) {
        result.anyDigit = true;
        result.magnitude = result.magnitude * static_cast<unsigned>(base) + digit;
        // Once the magnitude passes the limit it sticks at the limit plus one; that value times 36
        // still fits in 64 bits, so the scan never wraps.
        if (result.magnitude > kUnsignedLimit)
            result.magnitude = kUnsignedLimit + 1;
    }
    // As the Windows library does, a text without any digit (even after "0x") ends at its start.
    result.end = result.anyDigit ? cursor : text;
    if (!result.anyDigit)
        result.magnitude = 0;
    return result;
}

void StoreEnd(char** end, const char* at) {
    if (end != nullptr)
        *end = const_cast<char*>(at);
}

} // namespace

LONG strtol(const char* text, char** end, int base) {
    ParsedNumber number = ParseNumber(text, base);
    StoreEnd(end, number.end);
    if (number.negative)
        return number.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<LONG>(number.magnitude);
    return number.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<LONG>(number.magnitude);
}

ULONG strtoul(const char* text, char** end, int base) {
    ParsedNumber number = ParseNumber(text, base);
    StoreEnd(end, number.end);
    if (number.magnitude > kUnsignedLimit)
        return 0xFFFFFFFF;
    auto value = static_cast<ULONG>(number.magnitude);
    // A negative text wraps modulo 2^32, so "-1" gives 0xFFFFFFFF; an overflow gives 0xFFFFFFFF
    // whatever the sign.
    return number.negative ? static_cast<ULONG>(0u - value) : value;
}

LONG atol(const char* text) {
    return strtol(text, nullptr, 10);
}

bool ParseInetAddress(const char* text, ULONG* networkOrderAddress, const char** end) {
    if (text == nullptr)
        return false;
    ULONG parts[4] = {};
    int count = 0;
    const char* cursor = text;
    for (;;) {
        // Each part starts with a digit; its base comes from its prefix as in C.
        if (!std::isdigit(static_cast<unsigned char>(*cursor)))
            return false;
        int base = 10;
        if (cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X')) {
            base = 16;
            cursor += 2;
        } else if (cursor[0] == '0') {
            base = 8;
        }
        std::uint64_t value = 0;
        const char* digits = cursor;
        for (unsigned digit; (digit = DigitValue(*cursor)) < static_cast<unsigned>(base);
             ++cursor) {
            value = value * static_cast<unsigned>(base) + digit;
            if (value > kUnsignedLimit)
                return false;
        }
        // "0x" with no hex digit after it is refused, while a lone "0" reads as octal zero.
        if (base == 16 && cursor == digits)
            return false;
        if (count == 4)
            return false;
        parts[count++] = static_cast<ULONG>(value);
        if (*cursor != '.')
            break;
        ++cursor;
    }
    // Any trailing text other than whitespace makes the whole address invalid.
    if (*cursor != '\0' && !std::isspace(static_cast<unsigned char>(*cursor)))
        return false;
    // The last part fills the bytes that the earlier ones leave.
    ULONG address = 0;
    switch (count) {
    case 1:
        address = parts[0];
        break;
    case 2:
        if (parts[0] > 0xFF || parts[1] > 0xFFFFFF)
            return false;
        address = parts[0] << 24 | parts[1];
        break;
    case 3:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF)
            return false;
        address = parts[0] << 24 | parts[1] << 16 | parts[2];
        break;
    default:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF)
            return false;
        address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        break;
    }
    *networkOrderAddress = SwapByteOrder(address);
    // The end and the address are written only on success.
    if (end != nullptr)
        *end = cursor;
    return true;
}

ULONG inet_addr(const char* text) {
    ULONG address = 0;
    return ParseInetAddress(text, &address) ? address : kInetAddressNone;
}

const char* inet_ntoa(ULONG networkOrderAddress) {
    thread_local char buffer[16];
    ULONG address = SwapByteOrder(networkOrderAddress);
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (address >> 24) & 0xFF,
                  (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
    return buffer;
}

ULONG SwapByteOrder(ULONG value) {
    // The swap is unconditional, so the same function converts in both directions.
    return __builtin_bswap32(value);
}

} // namespace crt32
