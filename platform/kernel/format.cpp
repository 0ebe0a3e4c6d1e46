// The printf family of the run-time library, with the platform's rules (rtl.h): one engine
// for the wide and the narrow form, which differ only in which text %s, %c (and their
// upper-case twins) take by default.
//
// %n is accepted but writes nothing: a format must never make the formatter store through
// an argument.

#include "platform/kernel/rtl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The argument size a length modifier selects: h gives Short, l and I32 give Long, ll and I64 give
// LongLong, a lone I, z or t give Pointer, and w gives Wide; L is read and dropped, so Default
// stays.
enum class Size { Default, Short, Long, LongLong, Pointer, Wide };

// Widths and precisions beyond this are taken as this (no output is that long).
constexpr int kMaximumField = INT_MAX / 16;
// Digits the host formatter is asked for in a floating-point conversion.
constexpr int kMaximumFloatingPrecision = 512;
// The type of a conversion whose type character is no ASCII letter.
constexpr char kUnknownType = 1;

// One conversion as ParseSpec reads it; PutInteger, PutFloating and PutPadded only read it.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // none
    Size size = Size::Default;
    char type = 0; // 0: the format ended inside the conversion
};

// Writes into the caller's buffer as far as `count` allows and counts everything.
template <typename Char> class Output {
public:
    // A null buffer gets no room whatever count says, so nothing is ever stored through it; Finish
    // then returns -1 for any text that is not empty.
    Output(Char* buffer, SIZE_T count) : m_buffer(buffer), m_count(buffer != nullptr ? count : 0) {}

    // The character is stored only while it falls inside the buffer, but the total always grows,
    // which is how Finish tells an overflow from a fit.
    void Put(Char c) {
        if (m_total < m_count)
            m_buffer[m_total] = c;
        ++m_total;
    }
    // Counts what lies beyond the buffer without writing it, so a huge width costs nothing.
    void Repeat(Char c, int times) {
        if (times <= 0)
            return;
        // Example: count 10, total 8, times 5 writes two characters and leaves the total at 13.
        SIZE_T room = m_total < m_count ? m_count - m_total : 0;
        SIZE_T written = std::min(room, static_cast<SIZE_T>(times));
        for (SIZE_T i = 0; i < written; ++i)
            m_buffer[m_total + i] = c;
        m_total += static_cast<SIZE_T>(times);
    }
    // The platform's result: the length when it fits (terminated when there is room), else
    // -1 with the buffer holding the first `count` characters and no terminator.
    int Finish() {
        // Example with count 5: "abcde" gives total 5, so the result is 5 with no terminator;
        // "abcdef" gives total 6, so the result is -1 with "abcde" in the buffer.
        if (m_total > m_count)
            return -1;
        if (m_total < m_count)
            m_buffer[m_total] = 0;
        return static_cast<int>(m_total);
    }

private:
    Char* m_buffer;
    SIZE_T m_count;
    SIZE_T m_total = 0;
};

// Converts one character to the output's width: narrowing goes through WideToAnsi, widening
// through AnsiToWide, and the same width is copied as it is.
template <typename Char> Char FromWide(WCHAR c);
template <> char FromWide<char>(WCHAR c) {
    return vsp::WideToAnsi(c);
}
template <> WCHAR FromWide<WCHAR>(WCHAR c) {
    return c;
}
template <typename Char> Char FromNarrow(char c);
template <> char FromNarrow<char>(char c) {
    return c;
}
template <> WCHAR FromNarrow<WCHAR>(char c) {
    return vsp::AnsiToWide(c);
}

// A piece of text of either width, converted to the output's width as it is written.
struct Text {
    // PutPadded reads wide when it is set, else narrow; length counts characters, so neither needs
    // a terminator.
    const char* narrow = nullptr;
    const WCHAR* wide = nullptr;
    SIZE_T length = 0;
};

// Precision cuts the text and width pads it; the zero flag pads text with '0' too. Example:
// "%-6.2s" of "abc" gives "ab" and four spaces.
template <typename Char> void PutPadded(Output<Char>& out, const Spec& spec, const Text& text) {
    SIZE_T length = text.length;
    if (spec.precision >= 0 && static_cast<SIZE_T>(spec.precision) < length)
        length = static_cast<SIZE_T>(spec.precision);
    int padding = spec.width > static_cast<int>(length) ? spec.width - static_cast<int>(length) : 0;
    if (!spec.left)
        out.Repeat(spec.zero ? Char('0') : Char(' '), padding);
    for (SIZE_T i = 0; i < length; ++i)
        out.Put(text.wide != nullptr ? FromWide<Char>(text.wide[i])
                                     : FromNarrow<Char>(text.narrow[i]));
    if (spec.left)
        out.Repeat(Char(' '), padding);
}

// Printed for a null string argument, cut and padded like any other text.
constexpr char kNull[] = "(null)";

Text NullText() {
    return Text{kNull, nullptr, sizeof kNull - 1};
}

template <typename Char>
void PutInteger(Output<Char>& out, const Spec& spec, unsigned long long magnitude, bool negative) {
    // Example: %p is hex like %x but takes upper-case digits, since only a lower-case x picks the
    // lower-case set.
    unsigned base = spec.type == 'o'                                             ? 8
                    : (spec.type == 'x' || spec.type == 'X' || spec.type == 'p') ? 16
                                                                                 : 10;
    const char* digitSet = spec.type == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    // Enough for any 64-bit value: the longest, in octal, takes 22 digits.
    char digits[64];
    int digitCount = 0;
    // Digits are gathered least significant first and printed in reverse; a magnitude of zero
    // yields none.
    for (unsigned long long value = magnitude; value != 0; value /= base)
        digits[digitCount++] = digitSet[value % base];
    int precision = spec.precision;
    // A pointer always prints at full width: 16 hex digits where pointers are 8 bytes.
    if (spec.type == 'p')
        precision = static_cast<int>(2 * sizeof(void*));
    // Without a precision at least one digit is printed, so zero prints "0"; with precision 0 a
    // zero value prints no digits.
    int minimumDigits = precision >= 0 ? precision : 1;
    // Example: "%#o" of 8 has digits "10", so the minimum becomes 3 and the output "010"; a
    // precision already wider than the digits supplies the zero itself.
    if (spec.alternate && spec.type == 'o' && minimumDigits <= digitCount)
        minimumDigits = digitCount + 1; // a leading zero
    if (minimumDigits < digitCount)
        minimumDigits = digitCount;

    char prefix[3] = {};
    // Plus and space apply only to d and i; the 0x prefix only to a nonzero hex value.
    bool isSigned = spec.type == 'd' || spec.type == 'i';
    if (negative)
        prefix[0] = '-';
    else if (isSigned && spec.plus)
        prefix[0] = '+';
    else if (isSigned && spec.space)
        prefix[0] = ' ';
    else if (spec.alternate && magnitude != 0 && (spec.type == 'x' || spec.type == 'X')) {
        prefix[0] = '0';
        prefix[1] = spec.type;
    }
    int prefixLength = static_cast<int>(std::strlen(prefix));
    int length = prefixLength + minimumDigits;
    int padding = spec.width > length ? spec.width - length : 0;
    // Zeros pad only a right-aligned conversion with no precision. Example: "%#08x" of 255 has
    // prefix "0x" and two digits, so four zeros go between them: "0x0000ff".
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;

    if (!spec.left && !zeroPad)
        out.Repeat(Char(' '), padding);
    for (int i = 0; i < prefixLength; ++i)
        out.Put(Char(prefix[i]));
    if (zeroPad)
        out.Repeat(Char('0'), padding);
    // The zeros a precision asks for sit after the prefix and any padding.
    out.Repeat(Char('0'), minimumDigits - digitCount);
    for (int i = digitCount - 1; i >= 0; --i)
        out.Put(Char(digits[i]));
    if (spec.left)
        out.Repeat(Char(' '), padding);
}

// The host formats the number itself (sign, digits, precision); the width is applied here.
template <typename Char> void PutFloating(Output<Char>& out, const Spec& spec, double value) {
    // Only flags and precision go to the host; width, '-' and '0' are applied below so that a huge
    // width costs only a count in Repeat.
    std::string format = "%";
    if (spec.plus)
        format += '+';
    if (spec.space)
        format += ' ';
    if (spec.alternate)
        format += '#';
    if (spec.precision >= 0)
        format += '.' + std::to_string(std::min(spec.precision, kMaximumFloatingPrecision));
    format += spec.type;
    // The first call measures the text, the second writes it; a length of zero or an error prints
    // nothing.
    int length = std::snprintf(nullptr, 0, format.c_str(), value);
    if (length <= 0)
        return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(length));
    int padding = spec.width > length ? spec.width - length : 0;
    // A leading sign stays ahead of zero padding. Example: "%08.2f" of -3.5 is "-3.50" from the
    // host, padding 3, output "-0003.50".
    size_t signLength =
        !text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    // Infinity and NaN are never zero-padded; they get spaces instead.
    bool zeroPad = spec.zero && !spec.left && std::isfinite(value);
    if (!spec.left && !zeroPad)
        out.Repeat(Char(' '), padding);
    for (size_t i = 0; i < signLength; ++i)
        out.Put(Char(text[i]));
    if (zeroPad)
        out.Repeat(Char('0'), padding);
    for (size_t i = signLength; i < text.size(); ++i)
        out.Put(Char(text[i]));
    if (spec.left)
        out.Repeat(Char(' '), padding);
}

// The value never exceeds kMaximumField, INT_MAX/16, so value*10+9 stays below INT_MAX; further
// digits keep it at the cap.
template <typename Char> const Char* ParseNumber(const Char* f, int* value) {
    *value = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
        *value = std::min((*value) * 10 + static_cast<int>(*f - '0'), kMaximumField);
    return f;
}

// Reads "[flags][width][.precision][size]type" after a '%'. Returns the position after the
// type, or the position of the terminator when the format ends inside the conversion.
template <typename Char> const Char* ParseSpec(const Char* f, Spec& spec, va_list* arguments) {
    // Flags may come in any order and repeat.
    for (;; ++f) {
        if (*f == '-')
            spec.left = true;
        else if (*f == '+')
            spec.plus = true;
        else if (*f == ' ')
            spec.space = true;
        else if (*f == '#')
            spec.alternate = true;
        else if (*f == '0')
            spec.zero = true;
        else
            break;
    }
    // A width argument below zero means left alignment with its absolute value; INT_MIN has no
    // positive int, so it becomes the cap.
    if (*f == '*') {
        int width = va_arg(*arguments, int);
        if (width < 0) {
            spec.left = true;
            width = width == INT_MIN ? kMaximumField : -width;
        }
        spec.width = std::min(width, kMaximumField);
        ++f;
    } else {
        f = ParseNumber(f, &spec.width);
    }
    if (*f == '.') {
        ++f;
        spec.precision = 0;
        // A negative precision argument counts as no precision at all.
        if (*f == '*') {
            int precision = va_arg(*arguments, int);
            spec.precision = precision < 0 ? -1 : std::min(precision, kMaximumField); // -1: none
            ++f;
        } else {
            f = ParseNumber(f, &spec.precision);
        }
    }
    if (*f == 'h') {
        spec.size = Size::Short;
        ++f;
    } else if (*f == 'l' && f[1] == 'l') {
        spec.size = Size::LongLong;
        f += 2;
    } else if (*f == 'l') {
        spec.size = Size::Long;
        ++f;
    } else if (*f == 'w') {
        spec.size = Size::Wide;
        ++f;
    } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
        spec.size = Size::LongLong;
        f += 3;
    } else if (*f == 'I' && f[1] == '3' && f[2] == '2') {
        spec.size = Size::Long;
        f += 3;
    } else if (*f == 'I' || *f == 'z' || *f == 't') {
        spec.size = Size::Pointer;
        ++f;
    } else if (*f == 'L') {
        ++f; // long double is double here
    }
    // At the terminator the type stays 0 and the terminator's position is returned, which ends
    // Format's loop.
    if (*f == 0)
        return f;
    // A wide character beyond ASCII must not pass for a type letter once narrowed.
    spec.type = *f > 0 && *f < 0x80 ? static_cast<char>(*f) : kUnknownType;
    return f + 1;
}

// Whether %s/%c (lower-case type) or %S/%C take wide text, given the form's own width.
bool TakesWideText(const Spec& spec, bool wideForm) {
    // h forces narrow and l or w force wide; otherwise a lower-case type takes the form's own
    // width and an upper-case one the other: %S in the narrow form and %s in the wide form take
    // wide text, %S in the wide form narrow text.
    if (spec.size == Size::Short)
        return false;
    if (spec.size == Size::Long || spec.size == Size::Wide)
        return true;
    bool upperCase = spec.type == 'S' || spec.type == 'C';
    return wideForm != upperCase;
}

template <typename Char>
int Format(Char* buffer, SIZE_T count, const Char* format, va_list source) {
    // The character width of the template decides which form this instance is.
    constexpr bool kWideForm = sizeof(Char) == sizeof(WCHAR);
    va_list arguments;
    // Arguments are read from a copy, leaving the caller's va_list as it was passed.
    va_copy(arguments, source);
    Output<Char> out(buffer, count);
    const Char* f = format;
    while (*f != 0) {
        if (*f != '%') {
            // Ordinary characters are copied unconverted, since they already have the output's
            // width.
            out.Put(*f++);
            continue;
        }
        Spec spec;
        // ParseSpec takes any '*' width and precision arguments before the conversion's own value,
        // in that order.
        f = ParseSpec(f + 1, spec, &arguments);
        switch (spec.type) {
        case 0: // the format ended inside a conversion
            break;
        case 'd':
        case 'i': {
            // A short is read as int and then cut: 65535 printed with %hd gives -1.
            long long value = spec.size == Size::LongLong ? va_arg(arguments, long long)
                              : spec.size == Size::Pointer
                                  ? static_cast<long long>(va_arg(arguments, LONG_PTR))
                                  : va_arg(arguments, int);
            if (spec.size == Size::Short)
                value = static_cast<short>(value);
            bool negative = value < 0;
            auto magnitude = static_cast<unsigned long long>(value);
            // The magnitude is negated in unsigned arithmetic, so LLONG_MIN gives 2^63 without
            // overflow.
            PutInteger(out, spec, negative ? 0 - magnitude : magnitude, negative);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            unsigned long long value =
                spec.size == Size::LongLong ? va_arg(arguments, unsigned long long)
                : spec.size == Size::Pointer
                    ? static_cast<unsigned long long>(va_arg(arguments, ULONG_PTR))
                    : va_arg(arguments, unsigned int);
            if (spec.size == Size::Short)
                value = static_cast<unsigned short>(value);
            PutInteger(out, spec, value, false);
            break;
        }
        case 'p': {
            auto value = reinterpret_cast<ULONG_PTR>(va_arg(arguments, void*));
            PutInteger(out, spec, value, false);
            break;
        }
        case 'c':
        case 'C': {
            // A char argument arrives promoted to int, so it is read as int and narrowed both
            // ways; TakesWideText picks which one is printed.
            int value = va_arg(arguments, int);
            WCHAR wide = static_cast<WCHAR>(value);
            char narrow = static_cast<char>(value);
            PutPadded(out, spec,
                      TakesWideText(spec, kWideForm) ? Text{nullptr, &wide, 1}
                                                     : Text{&narrow, nullptr, 1});
            break;
        }
        case 's':
        case 'S': {
            if (TakesWideText(spec, kWideForm)) {
                const WCHAR* text = va_arg(arguments, const WCHAR*);
                PutPadded(out, spec,
                          text == nullptr ? NullText() : Text{nullptr, text, wcslen(text)});
            } else {
                const char* text = va_arg(arguments, const char*);
                PutPadded(out, spec,
                          text == nullptr ? NullText() : Text{text, nullptr, std::strlen(text)});
            }
            break;
        }
        case 'Z': {
            // %wZ and %lZ take a UNICODE_STRING, whose Length counts bytes (10 bytes are 5
            // characters); otherwise an ANSI_STRING, whose Length counts characters. Neither
            // buffer needs a terminator.
            if (spec.size == Size::Wide || spec.size == Size::Long) {
                const auto* string = va_arg(arguments, const UNICODE_STRING*);
                PutPadded(out, spec,
                          string == nullptr || string->Buffer == nullptr
                              ? NullText()
                              : Text{nullptr, string->Buffer, string->Length / sizeof(WCHAR)});
            } else {
                const auto* string = va_arg(arguments, const ANSI_STRING*);
                PutPadded(out, spec,
                          string == nullptr || string->Buffer == nullptr
                              ? NullText()
                              : Text{string->Buffer, nullptr, string->Length});
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            PutFloating(out, spec, va_arg(arguments, double));
            break;
        // The pointer argument is still consumed, so later conversions read the right arguments.
        case 'n':
            (void)va_arg(arguments, void*);
            break;
        default: // "%%", and any unknown type, print the character itself
            // f[-1] is the format's own type character, so a wide letter beyond ASCII prints as
            // itself rather than as kUnknownType, and "%%" prints one '%'.
            out.Put(f[-1]);
            break;
        }
    }
    va_end(arguments);
    return out.Finish();
}

} // namespace

// The wide form; count is in characters, not bytes.
int _vsnwprintf(WCHAR* buffer, SIZE_T count, const WCHAR* format, va_list arguments) {
    return Format(buffer, count, format, arguments);
}

int _snwprintf(WCHAR* buffer, SIZE_T count, const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = _vsnwprintf(buffer, count, format, arguments);
    va_end(arguments);
    return result;
}

// The narrow form; the same engine with char text.
int _vsnprintf(char* buffer, SIZE_T count, const char* format, va_list arguments) {
    return Format(buffer, count, format, arguments);
}

int _snprintf(char* buffer, SIZE_T count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = _vsnprintf(buffer, count, format, arguments);
    va_end(arguments);
    return result;
}
