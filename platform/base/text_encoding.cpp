// Text encodings of the machine: UTF-8 (the host's), UTF-16 (the platform's wide text) and
// Windows-1252 (the platform's ANSI code page).

#include "platform/base/text.h"

namespace vsp {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the
// control characters of the same value, as the platform's conversion does.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 | code >> 10);
        out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
}

// Bytes that follow a lead byte; -1 for a byte that cannot start a character.
int ContinuationBytes(unsigned char lead) {
    if (lead < 0x80)
        return 0;
    if (lead < 0xC2)
        return -1; // a continuation byte, or the lead of an overlong two-byte form
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF5)
        return 3;
    return -1;
}

} // namespace

std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = ContinuationBytes(lead);
        if (extra < 0) {
            out += kReplacement; // a stray continuation byte or an invalid lead byte
            ++i;
            continue;
        }
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        size_t taken = 1;
        bool valid = true;
        for (int k = 0; k < extra; ++k, ++taken) {
            if (i + taken >= utf8.size() ||
                (static_cast<unsigned char>(utf8[i + taken]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = code << 6 | (static_cast<unsigned char>(utf8[i + taken]) & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not characters.
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        if (valid &&
            (code < kSmallest[extra] || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF))
            valid = false;
        if (!valid) {
            out += kReplacement;
            i += taken;
            continue;
        }
        AppendUtf16(out, code);
        i += taken;
    }
    return out;
}

std::string Utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t unit = utf16[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] < 0xE000) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            AppendUtf8(out, kReplacement); // a surrogate without its partner
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string ToU16(const UNICODE_STRING* string) {
    if (string == nullptr || string->Buffer == nullptr)
        return {};
    return std::u16string(string->Buffer, string->Length / sizeof(WCHAR));
}

WCHAR AnsiToWide(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte < 0xA0 ? kAnsiHigh[byte - 0x80] : static_cast<WCHAR>(byte);
}

char WideToAnsi(WCHAR c) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kAnsiHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

std::u16string FromAnsi(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (char c : ansi)
        out += AnsiToWide(c);
    return out;
}

std::string ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (WCHAR c : text)
        out += WideToAnsi(c);
    return out;
}

} // namespace vsp
