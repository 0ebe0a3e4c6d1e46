// CUnicodeString: printf-style formatting with the kernel's _vsnwprintf rules.
#include "framework/unicode_string.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// The first owned buffer a format gets, in characters; a text that does not fit it grows the
// buffer to 2n + 1 characters at a time.
constexpr int kFirstFormatCapacity = 15;

// _vsnwprintf into `buffer` (count characters at most); the characters written, or negative when
// the text does not fit.
int FormatInto(WCHAR* buffer, int count, const WCHAR* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    int written = _vsnwprintf(buffer, static_cast<SIZE_T>(count), format, copy);
    va_end(copy);
    return written;
}

} // namespace

void CUnicodeString::Format(const WCHAR* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CUnicodeString::Format(const char* format, ...) {
    CUnicodeString wideFormat(format);
    va_list arguments;
    va_start(arguments, format);
    if (format != nullptr && wideFormat.Buffer == nullptr)
        Empty(); // no room for the converted format
    else
        FormatV(wideFormat.Buffer != nullptr ? wideFormat.Buffer : u"", arguments);
    va_end(arguments);
}

void CUnicodeString::FormatV(const WCHAR* format, va_list arguments) {
    if (format == nullptr) {
        Empty();
        return;
    }
    if (m_attached) {
        // A borrowed buffer never grows: it keeps as much of the text as fits.
        int capacity = GetMaximumLength();
        int written = FormatInto(Buffer, capacity, format, arguments);
        SetLengthCharacters(written >= 0 ? written : capacity);
        return;
    }
    int capacity = GetMaximumLength();
    if (capacity < kFirstFormatCapacity) {
        capacity = Alloc(kFirstFormatCapacity, TRUE);
        if (capacity < kFirstFormatCapacity) {
            Empty();
            return;
        }
    }
    for (;;) {
        int written = FormatInto(Buffer, capacity, format, arguments);
        if (written >= 0) {
            SetLengthCharacters(written);
            return;
        }
        if (capacity >= kMaxCharacters) {
            Empty(); // longer than any string can be
            return;
        }
        int wanted = 2 * capacity + 1 < kMaxCharacters ? 2 * capacity + 1 : kMaxCharacters;
        capacity = Alloc(wanted, TRUE);
        if (capacity < wanted) {
            Empty();
            return;
        }
    }
}

RUXEN_END_NAMESPACE
