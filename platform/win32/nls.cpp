/*
 * Converts text between the system code page or UTF-8 and UTF-16, and compares one-byte strings as
 * the national-language calls do. Each conversion builds its whole result first, then CopyOut
 * either answers the size query or fills the caller's buffer. Each comparison goes through
 * Compare, which widens every byte to its UTF-16 character and, when case is ignored, upcases both
 * before comparing.
 */
#include "platform/win32/nls.h"

#include "platform/kernel/rtl.h"
#include "platform/win32/last_error.h"

#include <cstring>
#include <string>

namespace {

// A negative length reads up to the NUL; any other length takes exactly that many bytes, embedded
// NULs included.
std::string_view Measure(LPCSTR text, int length) {
    return length < 0 ? std::string_view(text)
                      : std::string_view(text, static_cast<size_t>(length));
}

// Copies `result` (with its terminator when the source was measured to its NUL) into a caller
// buffer of `size` units; the count copied or needed.
template <typename Char>
int CopyOut(const std::basic_string<Char>& result, Char* buffer, int size) {
    auto needed = static_cast<int>(result.size());
    // A size of 0 only reports the count, and nothing is written, even through a null buffer.
    if (size == 0)
        return needed;
    if (buffer == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added here: one is copied only when it is already part of result.
    std::memcpy(buffer, result.data(), result.size() * sizeof(Char));
    return needed;
}

bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == 1252 || codePage == CP_UTF8;
}

// The first differing character decides; when one text is a prefix of the other, the shorter sorts
// first, so "ab" comes before "abc".
int Compare(std::string_view first, std::string_view second, bool ignoreCase) {
    size_t common = std::min(first.size(), second.size());
    for (size_t i = 0; i < common; ++i) {
        WCHAR a = vsp::AnsiToWide(first[i]);
        WCHAR b = vsp::AnsiToWide(second[i]);
        if (ignoreCase) {
            a = RtlUpcaseUnicodeChar(a);
            b = RtlUpcaseUnicodeChar(b);
        }
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (first.size() == second.size())
        return 0;
    return first.size() < second.size() ? -1 : 1;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR wide, int wideSize) {
    if (text == nullptr || !KnownCodePage(codePage) || wideSize < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string source(Measure(text, length));
    // Counting the terminator makes "hi" with length -1 need 3 wide units.
    if (length < 0)
        source.push_back('\0');
    std::u16string result = codePage == CP_UTF8 ? vsp::Utf16(source) : vsp::FromAnsi(source);
    return CopyOut(result, wide, wideSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int length, LPSTR text, int size,
                        LPCSTR, BOOL* usedDefaultChar) {
    if (wide == nullptr || !KnownCodePage(codePage) || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string source = length < 0 ? std::u16string(wide) + u'\0'
                                       : std::u16string(wide, static_cast<size_t>(length));
    std::string result = codePage == CP_UTF8 ? vsp::Utf8(source) : vsp::ToAnsi(source);
    // TRUE when the ANSI result does not convert back to the source; for UTF-8 it is always FALSE.
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = codePage != CP_UTF8 && vsp::FromAnsi(result) != source;
    return CopyOut(result, text, size);
}

int CompareStringA(LCID, DWORD flags, LPCSTR first, int firstLength, LPCSTR second,
                   int secondLength) {
    if (first == nullptr || second == nullptr || (flags & ~NORM_IGNORECASE) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int order = Compare(Measure(first, firstLength), Measure(second, secondLength),
                        (flags & NORM_IGNORECASE) != 0);
    // Maps the sign to 1, 2 or 3, since 0 is kept for failure.
    return order < 0 ? CSTR_LESS_THAN : order == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

int lstrcmpiA(LPCSTR first, LPCSTR second) {
    // Two nulls compare equal; a lone null sorts first.
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : first == nullptr ? -1 : 1;
    return Compare(first, second, true);
}

int lstrcmpA(LPCSTR first, LPCSTR second) {
    if (first == nullptr || second == nullptr)
        return first == second ? 0 : first == nullptr ? -1 : 1;
    return Compare(first, second, false);
}

int lstrlenA(LPCSTR text) {
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}
