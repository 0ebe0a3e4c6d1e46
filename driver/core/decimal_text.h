#pragma once
// Decimal numbers and MAC address text as the port drivers read them: in registry values
// ("0.0.0.0.0.0"), in command replies and in the device servers' status replies. Numbers are
// read after leading blanks, with an optional sign, up to the first non-digit; the value wraps
// modulo 2^32 (a '-' negates modulo 2^32), so no input can overflow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Which characters count as blanks before a number: the C locale's set (tab, line feed,
// vertical tab, form feed, carriage return, space) on Windows 2000/XP; only tab, line feed,
// carriage return and space on Windows 9x.
enum class BlankSet { CLocale, TabLineEndSpace };

struct DecimalRead {
    std::uint32_t value = 0;
    std::size_t end = 0; // position after the last digit; the start position when no digits
    bool hasDigits = false;
};

template <typename Unit>
DecimalRead ReadDecimal(std::span<const Unit> text, std::size_t position, BlankSet blanks) {
    DecimalRead read;
    read.end = position;
    auto isBlank = [blanks](std::uint32_t c) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            return true;
        return blanks == BlankSet::CLocale && (c == '\v' || c == '\f');
    };
    std::size_t at = position;
    while (at < text.size() && isBlank(static_cast<std::uint32_t>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == Unit('-') || text[at] == Unit('+'))) {
        negative = text[at] == Unit('-');
        ++at;
    }
    std::uint32_t value = 0;
    while (at < text.size()) {
        auto c = static_cast<std::uint32_t>(text[at]);
        if (c < '0' || c > '9')
            break;
        value = value * 10u + (c - '0'); // unsigned: wraps by definition
        ++at;
        read.hasDigits = true;
    }
    if (!read.hasDigits)
        return read;
    read.value = negative ? 0u - value : value;
    read.end = at;
    return read;
}

// Parses six dot-separated decimal numbers, each cut to one byte, into `mac`. The text ends at
// its first NUL. Bytes parsed before a failure stay written. True only when exactly six
// numbers were parsed; a seventh and more are ignored.
template <typename Unit>
bool ParseMacText(std::span<const Unit> text, BlankSet blanks, std::array<std::uint8_t, 6>& mac) {
    std::size_t length = 0;
    while (length < text.size() && text[length] != Unit(0))
        ++length;
    text = text.first(length);
    std::size_t position = 0;
    int parsed = 0;
    for (int i = 0; i < 6; ++i) {
        DecimalRead number = ReadDecimal(text, position, blanks);
        mac[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number.value);
        ++parsed;
        std::size_t dot = number.end;
        while (dot < text.size() && text[dot] != Unit('.'))
            ++dot;
        if (dot >= text.size())
            break;
        position = dot + 1;
    }
    return parsed == 6;
}
