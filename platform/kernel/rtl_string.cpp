// The run-time library's text routines: wide-text functions on WCHAR, the kernel's case
// mapping, counted strings (UNICODE_STRING, ANSI_STRING), integers and GUIDs as text.
//
// Counted strings follow the platform: Length and MaximumLength are byte counts, a
// terminator is written only where the buffer has room for it, and every length is checked
// against the 16-bit fields before anything is written.

#include "platform/kernel/pool.h"
#include "platform/kernel/rtl.h"

#include <algorithm>
#include <cstring>

namespace {

// Tags every buffer this file allocates; such buffers are released through RtlFreeUnicodeString or
// RtlFreeAnsiString.
const ULONG kStringTag = MakePoolTag('S', 't', 'r', 'g');
// The longest text a counted string holds with room for its terminator.
constexpr SIZE_T kMaximumUnicodeBytes = 0xFFFC;
constexpr SIZE_T kMaximumAnsiBytes = 0xFFFE;

// Byte length halved, so an odd trailing byte is ignored.
SIZE_T Characters(const UNICODE_STRING* string) {
    return string->Length / sizeof(WCHAR);
}

// Both operands are 16-bit code units widened to int, so the sign gives their order: 'a' (0x61)
// against 'B' (0x42) gives 31.
int CompareCharacters(WCHAR a, WCHAR b) {
    return static_cast<int>(a) - static_cast<int>(b);
}

NTSTATUS AllocateBuffer(SIZE_T bytes, PVOID* buffer) {
    *buffer = ExAllocatePoolWithTag(PagedPool, bytes, kStringTag);
    return *buffer == nullptr ? STATUS_NO_MEMORY : STATUS_SUCCESS;
}

// Appends `characters` characters to a counted string: all or nothing.
NTSTATUS AppendCharacters(UNICODE_STRING* destination, const WCHAR* source, SIZE_T characters) {
    // Everything is checked before anything moves, so a failed append leaves the destination
    // untouched.
    SIZE_T bytes = characters * sizeof(WCHAR);
    if (bytes == 0)
        return STATUS_SUCCESS;
    SIZE_T newLength = destination->Length + bytes;
    if (newLength > destination->MaximumLength)
        return STATUS_BUFFER_TOO_SMALL;
    // memmove, so a source lying inside the destination's own buffer is still copied correctly.
    std::memmove(reinterpret_cast<char*>(destination->Buffer) + destination->Length, source, bytes);
    destination->Length = static_cast<USHORT>(newLength);
    // The terminator is optional: Length 6, MaximumLength 10 and two characters give newLength 10,
    // which fits, but 12 does not, so none is written.
    if (newLength + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[newLength / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // 99 is at least any supported base, so every caller treats it as "not a digit" through a
    // single comparison.
    return 99;
}

bool IsSupportedBase(ULONG base) {
    return base == 2 || base == 8 || base == 10 || base == 16;
}

} // namespace

// Returns the count of leading bytes that match; a result equal to length means the blocks are
// identical.
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length) {
    const auto* left = static_cast<const unsigned char*>(a);
    const auto* right = static_cast<const unsigned char*>(b);
    SIZE_T equal = 0;
    while (equal < length && left[equal] == right[equal])
        ++equal;
    return equal;
}

SIZE_T wcslen(const WCHAR* text) {
    const WCHAR* end = text;
    while (*end != 0)
        ++end;
    return static_cast<SIZE_T>(end - text);
}

SIZE_T wcsnlen(const WCHAR* text, SIZE_T max) {
    SIZE_T length = 0;
    while (length < max && text[length] != 0)
        ++length;
    return length;
}

WCHAR* wcscpy(WCHAR* destination, const WCHAR* source) {
    WCHAR* out = destination;
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, SIZE_T count) {
    SIZE_T i = 0;
    // Pads with zeros up to count; a source of count characters or more leaves the destination
    // unterminated.
    for (; i < count && source[i] != 0; ++i)
        destination[i] = source[i];
    for (; i < count; ++i)
        destination[i] = 0;
    return destination;
}

WCHAR* wcscat(WCHAR* destination, const WCHAR* source) {
    wcscpy(destination + wcslen(destination), source);
    return destination;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    // The largest count means the compare stops only at a difference or at the shared terminator.
    return wcsncmp(a, b, static_cast<SIZE_T>(-1));
}

int wcsncmp(const WCHAR* a, const WCHAR* b, SIZE_T count) {
    for (SIZE_T i = 0; i < count; ++i) {
        if (a[i] != b[i])
            return CompareCharacters(a[i], b[i]);
        // Tested after the equality check, so reaching a terminator here means both texts ended
        // together.
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, static_cast<SIZE_T>(-1));
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, SIZE_T count) {
    // The C library's rule: both sides in lower case.
    for (SIZE_T i = 0; i < count; ++i) {
        // Lower case here, while RtlCompareUnicodeString folds to upper case; characters lying
        // between the two alphabets can order differently under the two.
        WCHAR left = RtlDowncaseUnicodeChar(a[i]);
        WCHAR right = RtlDowncaseUnicodeChar(b[i]);
        if (left != right)
            return CompareCharacters(left, right);
        if (left == 0)
            return 0;
    }
    return 0;
}

WCHAR* wcschr(const WCHAR* text, WCHAR c) {
    for (;; ++text) {
        // Tested before the terminator, so searching for 0 returns the terminator's address.
        if (*text == c)
            return const_cast<WCHAR*>(text);
        if (*text == 0)
            return nullptr;
    }
}

WCHAR* wcsrchr(const WCHAR* text, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++text) {
        // The last match wins; as in wcschr, searching for 0 finds the terminator.
        if (*text == c)
            found = text;
        if (*text == 0)
            return const_cast<WCHAR*>(found);
    }
}

WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern) {
    SIZE_T patternLength = wcslen(pattern);
    // An empty pattern keeps the loop going even at the terminator, so it matches at the very
    // start, even of an empty text.
    for (; *text != 0 || patternLength == 0; ++text) {
        if (wcsncmp(text, pattern, patternLength) == 0)
            return const_cast<WCHAR*>(text);
        // Checked after the compare so that a pattern can still be tried at the final position.
        if (*text == 0)
            break;
    }
    return nullptr;
}

WCHAR* _wcsupr(WCHAR* text) {
    for (WCHAR* c = text; *c != 0; ++c)
        *c = RtlUpcaseUnicodeChar(*c);
    return text;
}

WCHAR* _wcslwr(WCHAR* text) {
    for (WCHAR* c = text; *c != 0; ++c)
        *c = RtlDowncaseUnicodeChar(*c);
    return text;
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) {
    return vsp::UpcaseCharacter(c);
}

WCHAR RtlDowncaseUnicodeChar(WCHAR c) {
    return vsp::DowncaseCharacter(c);
}

// No copy is made: the string points at source, and MaximumLength counts its terminator, so
// L"COM1" gives Length 8 and MaximumLength 10.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
    if (source == nullptr) {
        *destination = {0, 0, nullptr};
        return;
    }
    // Texts too long for the 16-bit fields are cut rather than wrapped.
    SIZE_T bytes = wcslen(source) * sizeof(WCHAR);
    // At the cap, MaximumLength becomes 0xFFFE, which still fits the 16-bit field.
    if (bytes > kMaximumUnicodeBytes)
        bytes = kMaximumUnicodeBytes;
    destination->Length = static_cast<USHORT>(bytes);
    destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    destination->Buffer = const_cast<WCHAR*>(source);
}

void RtlInitAnsiString(ANSI_STRING* destination, const char* source) {
    if (source == nullptr) {
        *destination = {0, 0, nullptr};
        return;
    }
    SIZE_T bytes = std::strlen(source);
    if (bytes > kMaximumAnsiBytes)
        bytes = kMaximumAnsiBytes;
    destination->Length = static_cast<USHORT>(bytes);
    // One more byte for the terminator: "abc" gives Length 3 and MaximumLength 4.
    destination->MaximumLength = static_cast<USHORT>(bytes + 1);
    destination->Buffer = const_cast<char*>(source);
}

void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    // Only Length is cleared; the destination's buffer and MaximumLength stay as they were.
    if (source == nullptr || source->Buffer == nullptr) {
        destination->Length = 0;
        return;
    }
    SIZE_T bytes = source->Length;
    if (bytes > destination->MaximumLength)
        bytes = destination->MaximumLength & ~static_cast<SIZE_T>(1);
    std::memmove(destination->Buffer, source->Buffer, bytes);
    destination->Length = static_cast<USHORT>(bytes);
    if (bytes + sizeof(WCHAR) <= destination->MaximumLength)
        destination->Buffer[bytes / sizeof(WCHAR)] = 0;
}

NTSTATUS RtlAppendUnicodeStringToString(UNICODE_STRING* destination, const UNICODE_STRING* source) {
    // A null source appends nothing and still succeeds.
    if (source == nullptr || source->Buffer == nullptr)
        return STATUS_SUCCESS;
    return AppendCharacters(destination, source->Buffer, Characters(source));
}

NTSTATUS RtlAppendUnicodeToString(UNICODE_STRING* destination, const WCHAR* source) {
    if (source == nullptr)
        return STATUS_SUCCESS;
    return AppendCharacters(destination, source, wcslen(source));
}

LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                             BOOLEAN caseInsensitive) {
    // Only the common prefix is compared character by character; a tie there is settled by length.
    SIZE_T common = std::min(Characters(a), Characters(b));
    for (SIZE_T i = 0; i < common; ++i) {
        WCHAR left = a->Buffer[i];
        WCHAR right = b->Buffer[i];
        if (caseInsensitive) {
            // Case-insensitive compares fold both sides to upper case.
            left = RtlUpcaseUnicodeChar(left);
            right = RtlUpcaseUnicodeChar(right);
        }
        if (left != right)
            return CompareCharacters(left, right);
    }
    // The shorter string sorts first: "ab" against "abc" gives 4 - 6 = -2.
    return static_cast<LONG>(a->Length) - static_cast<LONG>(b->Length);
}

BOOLEAN RtlEqualUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                              BOOLEAN caseInsensitive) {
    // Unequal lengths are rejected before any character is read.
    return a->Length == b->Length && RtlCompareUnicodeString(a, b, caseInsensitive) == 0;
}

BOOLEAN RtlPrefixUnicodeString(const UNICODE_STRING* prefix, const UNICODE_STRING* text,
                               BOOLEAN caseInsensitive) {
    if (prefix->Length > text->Length)
        return FALSE;
    // A view of text's first prefix->Length bytes, so both sides have the same length and the
    // compare is a plain prefix test.
    UNICODE_STRING head{prefix->Length, prefix->Length, text->Buffer};
    return RtlCompareUnicodeString(prefix, &head, caseInsensitive) == 0;
}

NTSTATUS RtlAnsiStringToUnicodeString(UNICODE_STRING* destination, const ANSI_STRING* source,
                                      BOOLEAN allocate) {
    SIZE_T characters = source->Length;
    SIZE_T bytes = characters * sizeof(WCHAR);
    // Text plus terminator must fit the 16-bit MaximumLength, which allows at most 32766
    // characters.
    if (bytes + sizeof(WCHAR) > 0xFFFF)
        return STATUS_INVALID_PARAMETER_2;
    if (allocate) {
        PVOID buffer = nullptr;
        if (NTSTATUS status = AllocateBuffer(bytes + sizeof(WCHAR), &buffer); !NT_SUCCESS(status))
            return status;
        destination->Buffer = static_cast<WCHAR*>(buffer);
        destination->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    } else if (bytes + sizeof(WCHAR) > destination->MaximumLength) {
        // No room for the text and its terminator; the destination is left as it was.
        return STATUS_BUFFER_OVERFLOW;
    }
    // Each byte is widened on its own through AnsiToWide, one character per byte.
    for (SIZE_T i = 0; i < characters; ++i)
        destination->Buffer[i] = vsp::AnsiToWide(source->Buffer[i]);
    // Always written: both branches above ensure room for it.
    destination->Buffer[characters] = 0;
    destination->Length = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToAnsiString(ANSI_STRING* destination, const UNICODE_STRING* source,
                                      BOOLEAN allocate) {
    SIZE_T characters = Characters(source);
    if (characters + 1 > 0xFFFF)
        return STATUS_INVALID_PARAMETER_2;
    NTSTATUS result = STATUS_SUCCESS;
    // With allocate, the pool buffer belongs to the caller until RtlFreeAnsiString.
    if (allocate) {
        PVOID buffer = nullptr;
        if (NTSTATUS status = AllocateBuffer(characters + 1, &buffer); !NT_SUCCESS(status))
            return status;
        destination->Buffer = static_cast<char*>(buffer);
        destination->MaximumLength = static_cast<USHORT>(characters + 1);
    } else if (characters >= destination->MaximumLength) {
        // The platform converts what fits (with its terminator) and reports the overflow.
        if (destination->MaximumLength == 0)
            return STATUS_BUFFER_OVERFLOW;
        // MaximumLength 4 with six source characters converts three, adds the terminator, sets
        // Length 3 and returns STATUS_BUFFER_OVERFLOW.
        characters = destination->MaximumLength - 1;
        result = STATUS_BUFFER_OVERFLOW;
    }
    for (SIZE_T i = 0; i < characters; ++i)
        destination->Buffer[i] = vsp::WideToAnsi(source->Buffer[i]);
    destination->Buffer[characters] = 0;
    destination->Length = static_cast<USHORT>(characters);
    return result;
}

void RtlFreeUnicodeString(UNICODE_STRING* string) {
    // All fields end at zero, so a second call on the same string does nothing.
    if (string->Buffer != nullptr)
        ExFreePool(string->Buffer);
    *string = {0, 0, nullptr};
}

void RtlFreeAnsiString(ANSI_STRING* string) {
    if (string->Buffer != nullptr)
        ExFreePool(string->Buffer);
    *string = {0, 0, nullptr};
}

NTSTATUS RtlUpcaseUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source,
                                BOOLEAN allocate) {
    // As on the platform, the result is not terminated.
    if (allocate) {
        PVOID buffer = nullptr;
        // Exactly source->Length bytes, as no terminator is written.
        if (NTSTATUS status = AllocateBuffer(source->Length, &buffer); !NT_SUCCESS(status))
            return status;
        destination->Buffer = static_cast<WCHAR*>(buffer);
        destination->MaximumLength = source->Length;
    } else if (source->Length > destination->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    for (SIZE_T i = 0; i < Characters(source); ++i)
        destination->Buffer[i] = RtlUpcaseUnicodeChar(source->Buffer[i]);
    destination->Length = source->Length;
    return STATUS_SUCCESS;
}

NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, UNICODE_STRING* string) {
    if (base == 0)
        base = 10;
    if (!IsSupportedBase(base))
        return STATUS_INVALID_PARAMETER;
    // 32 digits for a 32-bit value in base 2, plus one spare.
    WCHAR digits[33];
    SIZE_T count = 0;
    // The do-while writes "0" for a zero value; digits come out least significant first and are
    // reversed below: 10 in base 8 yields "2", "1", written as "12".
    do {
        ULONG digit = value % base;
        // Letters are upper case: 255 in base 16 gives "FF".
        digits[count++] = static_cast<WCHAR>(digit < 10 ? u'0' + digit : u'A' + digit - 10);
        value /= base;
    } while (value != 0);
    // Digits plus terminator must fit: "FF" needs 6 bytes.
    if ((count + 1) * sizeof(WCHAR) > string->MaximumLength)
        return STATUS_BUFFER_OVERFLOW;
    for (SIZE_T i = 0; i < count; ++i)
        string->Buffer[i] = digits[count - 1 - i];
    string->Buffer[count] = 0;
    string->Length = static_cast<USHORT>(count * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS RtlUnicodeStringToInteger(const UNICODE_STRING* string, ULONG base, ULONG* value) {
    // The platform's rules: leading blanks, an optional sign, with base 0 a prefix 0x, 0o or
    // 0b (else decimal); digits are read up to the first character that is not one, and the
    // value wraps at 32 bits.
    if (value == nullptr || (base != 0 && !IsSupportedBase(base)))
        return STATUS_INVALID_PARAMETER;
    const WCHAR* c = string->Buffer;
    const WCHAR* end = c + Characters(string);
    // Every character up to and including the space is skipped, control characters too.
    while (c < end && *c <= u' ')
        ++c;
    bool negative = false;
    if (c < end && (*c == u'+' || *c == u'-'))
        negative = *c++ == u'-';
    if (base == 0) {
        base = 10;
        // Prefixes are recognised in lower case only: "0X10" with base 0 stays decimal, reads "0"
        // and stops at 'X', giving 0.
        if (end - c >= 2 && c[0] == u'0') {
            switch (c[1]) {
            case u'x':
                base = 16;
                c += 2;
                break;
            case u'o':
                base = 8;
                c += 2;
                break;
            case u'b':
                base = 2;
                c += 2;
                break;
            default:
                break;
            }
        }
    }
    ULONG result = 0;
    for (; c < end; ++c) {
        int digit = DigitValue(*c);
        // A letter beyond the base ends the number as well: "19" in base 8 stops at '9' and gives
        // 1.
        if (digit >= static_cast<int>(base))
            break;
        // Overflow simply wraps, and an empty or digitless string yields 0 with success.
        result = result * base + static_cast<ULONG>(digit);
    }
    *value = negative ? 0U - result : result;
    return STATUS_SUCCESS;
}

NTSTATUS RtlStringFromGUID(const GUID& guid, UNICODE_STRING* text) {
    // Two braces, 32 hexadecimal digits and four dashes.
    constexpr SIZE_T kCharacters = 38;
    PVOID buffer = nullptr;
    // The caller owns the buffer and releases it with RtlFreeUnicodeString.
    if (NTSTATUS status = AllocateBuffer((kCharacters + 1) * sizeof(WCHAR), &buffer);
        !NT_SUCCESS(status))
        return status;
    text->Buffer = static_cast<WCHAR*>(buffer);
    text->MaximumLength = (kCharacters + 1) * sizeof(WCHAR);
    text->Length = kCharacters * sizeof(WCHAR);
    // The count includes the terminator, which fills the last character of the buffer; digits are
    // upper case.
    _snwprintf(text->Buffer, kCharacters + 1,
               u"{%08lX-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
               guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
               guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return STATUS_SUCCESS;
}

NTSTATUS RtlGUIDFromString(const UNICODE_STRING* text, GUID* guid) {
    // Exactly "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", hexadecimal digits of either case.
    constexpr char kShape[] = "{........-....-....-....-............}";
    // The dots mark the 32 digit positions, two per byte of the 16 below.
    constexpr SIZE_T kCharacters = sizeof kShape - 1;
    if (text == nullptr || text->Buffer == nullptr || Characters(text) != kCharacters)
        return STATUS_INVALID_PARAMETER;
    unsigned char bytes[16];
    SIZE_T nibbles = 0;
    for (SIZE_T i = 0; i < kCharacters; ++i) {
        WCHAR c = text->Buffer[i];
        if (kShape[i] != '.') {
            if (c != static_cast<WCHAR>(kShape[i]))
                return STATUS_INVALID_PARAMETER;
            continue;
        }
        int digit = DigitValue(c);
        if (digit >= 16)
            return STATUS_INVALID_PARAMETER;
        // An even nibble starts a byte in its high half; the next one fills the low half.
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<unsigned char>(digit << 4);
        else
            bytes[nibbles / 2] |= static_cast<unsigned char>(digit);
        ++nibbles;
    }
    // The fields read in text order, most significant first: "{01234567-..." gives Data1
    // 0x01234567.
    guid->Data1 = static_cast<ULONG>(bytes[0]) << 24 | static_cast<ULONG>(bytes[1]) << 16 |
                  static_cast<ULONG>(bytes[2]) << 8 | bytes[3];
    guid->Data2 = static_cast<USHORT>(bytes[4] << 8 | bytes[5]);
    guid->Data3 = static_cast<USHORT>(bytes[6] << 8 | bytes[7]);
    // Data4 takes the last eight bytes in text order, with no reordering.
    std::memcpy(guid->Data4, bytes + 8, 8);
    return STATUS_SUCCESS;
}
