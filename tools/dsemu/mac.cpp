/*
 * Reads and writes the dotted six-number MAC text at two levels of strictness. ReadMac relies on
 * ReadNumber, which skips leading white space, accepts a sign and wraps. ReadMac keeps the low
 * byte of each number and reports how many characters it consumed. ParseMacStrict accepts only
 * plain digits from 0 to 255 that fill the whole text. MacFromAddress reuses the strict parser to
 * turn an IP into a MAC, and FormatMac writes the dotted form back.
 */
#include "tools/dsemu/mac.h"

namespace dsemu {

namespace {

// One decimal number as a C library scan reads it; the value wraps instead of overflowing,
// and only its low byte is ever used.
bool ReadNumber(std::string_view text, std::size_t& position, std::uint32_t& value) {
    while (position < text.size() &&
           (text[position] == ' ' || text[position] == '\t' || text[position] == '\n' ||
            text[position] == '\r' || text[position] == '\v' || text[position] == '\f'))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    std::size_t start = position;
    value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
        // Wraps modulo 2^32 on long digit runs; e.g. "256" becomes 0 after ReadMac keeps the low
        // byte.
        value = value * 10u + static_cast<std::uint32_t>(text[position] - '0');
        ++position;
    }
    // A sign or white space with no digit after it is no number, even though position has already
    // moved past them.
    if (position == start)
        return false;
    // A minus negates modulo 2^32, so "-1" gives 0xFFFFFFFF and its low byte 255.
    if (negative)
        value = 0u - value;
    return true;
}

} // namespace

std::optional<MacReading> ReadMac(std::string_view text) {
    MacReading reading;
    std::size_t position = 0;
    for (std::size_t i = 0; i < reading.mac.size(); ++i) {
        if (i > 0) {
            // White space is not skipped before a dot, only after it, inside ReadNumber.
            if (position >= text.size() || text[position] != '.')
                return std::nullopt;
            ++position;
        }
        std::uint32_t value = 0;
        if (!ReadNumber(text, position, value))
            return std::nullopt;
        reading.mac[i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    // The length counts leading white space and signs too, up to the last digit of the sixth
    // number.
    reading.length = position;
    return reading;
}

std::optional<MacAddress> ParseMacStrict(std::string_view text) {
    MacAddress mac{};
    std::size_t position = 0;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0) {
            if (position >= text.size() || text[position] != '.')
                return std::nullopt;
            ++position;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        // At most four digits are read per number, so a long run stops early and fails at the
        // missing dot or the range check; "0255" passes, "1000" fails.
        while (position < text.size() && text[position] >= '0' && text[position] <= '9' &&
               digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[position] - '0');
            ++position;
            ++digits;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(value);
    }
    // Any trailing text rejects the whole MAC, unlike ReadMac.
    if (position != text.size())
        return std::nullopt;
    return mac;
}

std::string FormatMac(const MacAddress& mac) {
    std::string text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0)
            text += '.';
        text += std::to_string(mac[i]);
    }
    return text;
}

std::string MacFromAddress(const std::string& ip) {
    // The IP's four numbers as the last four of the MAC: read as a MAC of six numbers with two
    // put before them.
    std::optional<MacAddress> mac = ParseMacStrict("0.1." + ip);
    return mac ? FormatMac(*mac) : "0.1.2.3.4.5";
}

} // namespace dsemu
