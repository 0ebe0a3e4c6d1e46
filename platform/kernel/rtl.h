#pragma once
// Run-time library of the kernel model: counted strings, wide-text routines on WCHAR
// (char16_t), memory helpers and the printf family with the platform's rules.
//
// Formatting follows the platform's _vsnwprintf: in the wide functions %s and %ws take wide
// text, %S and %hs narrow text, %c a wide character, %C a narrow one; %wZ takes a
// UNICODE_STRING*, %Z an ANSI_STRING*; %l is 32 bits (LONG), %I64 and %ll 64 bits; the
// result is the number of characters written, or -1 when the output does not fit the count
// (then the buffer holds the first `count` characters and no terminator). The narrow
// functions mirror it (%s narrow, %S wide). ANSI text is the Windows-1252 code page.

#include "platform/base/text.h"
#include "platform/kernel/status.h"
#include "platform/kernel/types.h"

#include <cstdarg>
#include <string>
#include <string_view>

// Memory.
inline void RtlZeroMemory(void* destination, SIZE_T length) {
    __builtin_memset(destination, 0, length);
}
inline void RtlFillMemory(void* destination, SIZE_T length, UCHAR fill) {
    __builtin_memset(destination, fill, length);
}
inline void RtlCopyMemory(void* destination, const void* source, SIZE_T length) {
    __builtin_memcpy(destination, source, length);
}
inline void RtlMoveMemory(void* destination, const void* source, SIZE_T length) {
    __builtin_memmove(destination, source, length);
}
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length); // equal bytes from the start
inline bool RtlEqualMemory(const void* a, const void* b, SIZE_T length) {
    return __builtin_memcmp(a, b, length) == 0;
}

// Wide-text routines on WCHAR (overloads beside the C library's wchar_t ones).
SIZE_T wcslen(const WCHAR* text);
SIZE_T wcsnlen(const WCHAR* text, SIZE_T max);
WCHAR* wcscpy(WCHAR* destination, const WCHAR* source);
WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, SIZE_T count);
WCHAR* wcscat(WCHAR* destination, const WCHAR* source);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, SIZE_T count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, SIZE_T count);
WCHAR* wcschr(const WCHAR* text, WCHAR c);
WCHAR* wcsrchr(const WCHAR* text, WCHAR c);
WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern);
WCHAR* _wcsupr(WCHAR* text);
WCHAR* _wcslwr(WCHAR* text);
WCHAR RtlUpcaseUnicodeChar(WCHAR c);
WCHAR RtlDowncaseUnicodeChar(WCHAR c);

// Formatting.
int _vsnwprintf(WCHAR* buffer, SIZE_T count, const WCHAR* format, va_list arguments);
int _snwprintf(WCHAR* buffer, SIZE_T count, const WCHAR* format, ...);
int _vsnprintf(char* buffer, SIZE_T count, const char* format, va_list arguments);
int _snprintf(char* buffer, SIZE_T count, const char* format, ...);

// Counted strings.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
void RtlInitAnsiString(ANSI_STRING* destination, const char* source);
void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source);
NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source);
NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source);
LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                             BOOLEAN caseInsensitive);
BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                              BOOLEAN caseInsensitive);
BOOLEAN RtlPrefixUnicodeString(const UNICODE_STRING* prefix, const UNICODE_STRING* text,
                               BOOLEAN caseInsensitive);
// With allocate TRUE the destination buffer comes from pool (tag "Strg") and is freed with
// RtlFreeUnicodeString / RtlFreeAnsiString.
NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate);
NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocate);
void RtlFreeUnicodeString(UNICODE_STRING* string);
void RtlFreeAnsiString(ANSI_STRING* string);
NTSTATUS RtlUpcaseUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source,
                                BOOLEAN allocate);
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, UNICODE_STRING* string);
NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value);
// GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case hex), pool-allocated.
NTSTATUS RtlStringFromGUID(const GUID& guid, UNICODE_STRING* text);
NTSTATUS RtlGUIDFromString(const UNICODE_STRING* text, GUID* guid);
