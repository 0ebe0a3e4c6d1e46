/*
 * Turns arbitrary bytes into printable text. Well-formed UTF-8 is copied as it is. Malformed
 * bytes, C0 controls, DEL and C1 characters become \xNN escapes of their bytes. With
 * LineBreaks::Keep, newline and tab pass through. The span form views its bytes as text and goes
 * through the same routine.
 */
#include "platform/base/printable.h"

#include <cstdio>

namespace vsp {

namespace {

void AppendEscape(std::string& out, unsigned char byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
}

// The length of the UTF-8 sequence at `text`, or 0 when it is not a well-formed one; `code`
// receives the character.
std::size_t Utf8Sequence(std::string_view text, char32_t& code) {
    auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = byte < 0x80             ? 1
                         : (byte & 0xE0) == 0xC0 ? 2
                         : (byte & 0xF0) == 0xE0 ? 3
                         : (byte & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length == 0 || length > text.size())
        return 0;
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 or 4. Example: 0xC3
    // 0xA9 gives 3 << 6 | 0x29 = 0xE9.
    code = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong encodings, values above U+10FFFF and surrogates.
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string Printable(std::string_view text, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        std::size_t length = Utf8Sequence(text, code);
        bool keptBreak = lineBreaks == LineBreaks::Keep && (code == '\n' || code == '\t');
        // Only the first byte of a bad sequence is escaped, and the scan goes on from the next
        // byte.
        if (length == 0) {
            AppendEscape(out, static_cast<unsigned char>(text[0]));
            length = 1;
        } else if ((code < 0x20 && !keptBreak) || (code >= 0x7F && code <= 0x9F)) {
            // A C1 character is escaped by its UTF-8 bytes, as it came.
            for (std::size_t i = 0; i < length; ++i)
                AppendEscape(out, static_cast<unsigned char>(text[i]));
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string Printable(std::span<const std::uint8_t> bytes) {
    return Printable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace vsp
