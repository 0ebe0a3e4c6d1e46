#include "driver/core/ansi_text.h"

#include <array>

namespace {

// The characters of the bytes 0x80 to 0x9F; 0 where the code page leaves a byte undefined
// (those bytes map to the control character of the same number).
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char ToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighControlRange.size(); ++i)
        if (kHighControlRange[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

std::string UnicodeToAnsi(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char16_t c : text)
        result.push_back(ToAnsi(c));
    return result;
}
