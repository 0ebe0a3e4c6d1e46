// CUnicodeString: storage, assignment, appending, comparison and search.
#include "framework/unicode_string.h"

#include <cstring>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

// AllocStringBuffer rounds requests up to a power of two from 16 bytes to this one; larger
// requests get exactly what they ask.
constexpr int kLargestBucket = 256;

// Characters of a counted string up to its Length, or up to its terminator when that comes
// first; never beyond the longest string the class holds.
int CountedLength(const UNICODE_STRING& source) {
    if (source.Buffer == nullptr)
        return 0;
    // Length counts bytes, hence the division; e.g. Length 10 with a zero at index 2 gives 2.
    return static_cast<int>(wcsnlen(source.Buffer, source.Length / sizeof(WCHAR)));
}

// Characters of a terminated text, at most `limit` of them read.
int TextLength(const WCHAR* text, int limit) {
    // Reading one past the limit lets callers tell an over-long text: it yields limit + 1, which
    // Attach rejects while the assignments clamp it through Alloc.
    return static_cast<int>(wcsnlen(text, static_cast<SIZE_T>(limit) + 1));
}

} // namespace

// With attach the text is borrowed, not copied, and must outlive the string; otherwise it is
// copied into a pool buffer.
CUnicodeString::CUnicodeString(const WCHAR* text, BOOLEAN attach) {
    Init();
    if (attach)
        Attach(text);
    else
        *this = text;
}

CUnicodeString::CUnicodeString(const char* ansiText) {
    Init();
    *this = ansiText;
}

CUnicodeString::CUnicodeString(const UNICODE_STRING& source) {
    Init();
    *this = source;
}

// Copying goes through the UNICODE_STRING assignment, so even a borrowed source ends up copied
// into a buffer of its own.
CUnicodeString::CUnicodeString(const CUnicodeString& source)
    : UNICODE_STRING(), RuxenPoolAllocated() {
    Init();
    *this = static_cast<const UNICODE_STRING&>(source);
}

CUnicodeString::CUnicodeString(CUnicodeString&& source) noexcept
    : UNICODE_STRING(), RuxenPoolAllocated() {
    Init();
    MoveFrom(source);
}

CUnicodeString::CUnicodeString(WCHAR character, int count) {
    Init();
    // Alloc clamps count to 0..kMaxCharacters and may grant fewer, so only n characters are
    // written.
    int n = Alloc(count, TRUE);
    for (int i = 0; i < n; ++i)
        Buffer[i] = character;
}

WCHAR* CUnicodeString::AllocStringBuffer(int bytes, USHORT* size) {
    int bucket = 16;
    // Example: 40 bytes go 16, 32, 64 and get 64; 300 bytes exceed the largest bucket and get
    // exactly 300.
    while (bucket < bytes && bucket < kLargestBucket)
        bucket *= 2;
    int granted = bytes > kLargestBucket ? bytes : bucket;
    auto* buffer = static_cast<WCHAR*>(RuxenAllocatePool(static_cast<SIZE_T>(granted)));
    if (buffer != nullptr)
        *size = static_cast<USHORT>(granted);
    return buffer;
}

void CUnicodeString::Free() {
    // A borrowed buffer belongs to whoever lent it and is never freed here.
    if (Buffer != nullptr && !m_attached)
        RuxenFreePool(Buffer);
    Init();
}

void CUnicodeString::MoveFrom(CUnicodeString& source) {
    Length = source.Length;
    MaximumLength = source.MaximumLength;
    Buffer = source.Buffer;
    m_attached = source.m_attached;
    source.Init();
}

// Ensures room for n characters plus the terminator (2n + 2 bytes) and returns n, which callers
// compare with their request to detect a shortfall. A borrowed buffer is never replaced, nor is
// the old one when allocation fails; both report GetMaximumLength() instead. Growing keeps the
// text: 10 characters in 32 bytes asked to hold 20 need 42 bytes and move into 64.
int CUnicodeString::Alloc(int characters, BOOLEAN setLength) {
    int n = characters < 0 ? 0 : (characters > kMaxCharacters ? kMaxCharacters : characters);
    int bytesNeeded = 2 * n + 2;
    if (Buffer == nullptr || MaximumLength < bytesNeeded) {
        USHORT size = 0;
        WCHAR* grown = m_attached ? nullptr : AllocStringBuffer(bytesNeeded, &size);
        if (grown == nullptr) {
            n = GetMaximumLength();
        } else {
            if (Buffer != nullptr) {
                RtlCopyMemory(grown, Buffer, Length);
                RuxenFreePool(Buffer);
            }
            grown[Length / sizeof(WCHAR)] = 0;
            Buffer = grown;
            MaximumLength = size;
        }
    }
    if (setLength && Buffer != nullptr)
        SetLengthCharacters(n);
    return n;
}

void CUnicodeString::SetLengthCharacters(int count) {
    Length = static_cast<USHORT>(count * sizeof(WCHAR));
    // The caller must have room for count + 1 characters, since the terminator is written at
    // Buffer[count].
    Buffer[count] = 0;
}

// capacity counts characters, 0 meaning just the text and its terminator: "abc" gives Length 6 and
// MaximumLength 8, while capacity 3 is refused. Fails on a string that already holds a buffer.
BOOLEAN CUnicodeString::Attach(const WCHAR* text, USHORT capacity) {
    if (Buffer != nullptr || text == nullptr)
        return FALSE;
    int length = TextLength(text, kMaxCharacters);
    if (length > kMaxCharacters)
        return FALSE;
    // A borrowed buffer must hold the text and its terminator, or later writes would run past it.
    if (capacity != 0 && capacity < length + 1)
        return FALSE;
    Buffer = const_cast<WCHAR*>(text);
    Length = static_cast<USHORT>(length * sizeof(WCHAR));
    MaximumLength = capacity != 0 ? static_cast<USHORT>(capacity * sizeof(WCHAR))
                                  : static_cast<USHORT>(Length + sizeof(WCHAR));
    m_attached = TRUE;
    return TRUE;
}

// The buffer is handed over without being freed, so an owned one becomes the caller's to free.
WCHAR* CUnicodeString::Detach() {
    WCHAR* buffer = Buffer;
    Init();
    return buffer;
}

void CUnicodeString::DetachOnWrite() {
    // The borrowed buffer is dropped untouched, so the following write allocates a buffer of its
    // own.
    if (m_attached)
        Init();
}

void CUnicodeString::Empty() {
    if (Buffer != nullptr && Length != 0)
        SetLengthCharacters(0);
}

BOOLEAN CUnicodeString::FreeExtra() {
    if (m_attached)
        return FALSE;
    if (Buffer == nullptr)
        return TRUE;
    USHORT size = 0;
    // The new size still goes through the buckets, so 5 characters (12 bytes) get 16; on failure
    // the old buffer stays.
    WCHAR* shrunk = AllocStringBuffer(Length + sizeof(WCHAR), &size);
    if (shrunk == nullptr)
        return FALSE;
    RtlCopyMemory(shrunk, Buffer, Length);
    shrunk[Length / sizeof(WCHAR)] = 0;
    RuxenFreePool(Buffer);
    Buffer = shrunk;
    MaximumLength = size;
    return TRUE;
}

void CUnicodeString::MakeMultiSz() {
    int length = GetLength();
    // The extra zero is counted in Length, so with the terminator after it the text ends in two
    // zeros: "ab" becomes Length 6 over a, b, 0, 0.
    if (Alloc(length + 1, TRUE) == length + 1)
        Buffer[length] = 0;
}

void CUnicodeString::AssignCharacters(const WCHAR* text, int count) {
    // A text inside the own buffer fits it, so Alloc keeps the buffer and the move is safe.
    int n = Alloc(count, TRUE);
    if (n > 0)
        RtlMoveMemory(Buffer, text, n * sizeof(WCHAR));
}

CUnicodeString& CUnicodeString::operator=(const WCHAR* text) {
    DetachOnWrite();
    if (text == nullptr)
        Empty();
    else
        AssignCharacters(text, TextLength(text, kMaxCharacters));
    return *this;
}

CUnicodeString& CUnicodeString::operator=(const char* ansiText) {
    DetachOnWrite();
    if (ansiText == nullptr) {
        Empty();
        return *this;
    }
    // Alloc reserves one wide character per ANSI byte; the length kept is what the conversion
    // actually produced, and a failed conversion empties the string.
    SIZE_T ansiLength = strnlen(ansiText, kMaxCharacters);
    int n = Alloc(static_cast<int>(ansiLength), TRUE);
    if (n == 0)
        return *this;
    ANSI_STRING source{static_cast<USHORT>(n), static_cast<USHORT>(n), const_cast<char*>(ansiText)};
    UNICODE_STRING target{0, MaximumLength, Buffer};
    if (NT_SUCCESS(RtlAnsiStringToUnicodeString(&target, &source, FALSE)))
        SetLengthCharacters(target.Length / sizeof(WCHAR));
    else
        SetLengthCharacters(0);
    return *this;
}

CUnicodeString& CUnicodeString::operator=(WCHAR character) {
    // An assignment never writes into a borrowed buffer, which may be a constant.
    DetachOnWrite();
    if (Alloc(1, TRUE) == 1)
        Buffer[0] = character;
    return *this;
}

CUnicodeString& CUnicodeString::operator=(const UNICODE_STRING& source) {
    if (&source == static_cast<UNICODE_STRING*>(this))
        return *this;
    DetachOnWrite();
    // A plain UNICODE_STRING need not be terminated; CountedLength reads at most its Length.
    if (source.Buffer == nullptr)
        Empty();
    else
        AssignCharacters(source.Buffer, CountedLength(source));
    return *this;
}

CUnicodeString& CUnicodeString::operator=(const CUnicodeString& source) {
    return *this = static_cast<const UNICODE_STRING&>(source);
}

CUnicodeString& CUnicodeString::operator=(CUnicodeString&& source) noexcept {
    if (&source != this) {
        Free();
        MoveFrom(source);
    }
    return *this;
}

void CUnicodeString::AppendCharacters(const WCHAR* text, int count) {
    if (count == 0)
        return;
    int length = GetLength();
    // The text may lie in the own buffer, which growing moves.
    bool own = Buffer != nullptr && text >= Buffer && text < Buffer + MaximumLength / 2;
    SIZE_T offset = own ? static_cast<SIZE_T>(text - Buffer) : 0;
    // setLength FALSE keeps the current length; a shortfall appends nothing rather than part of
    // the text.
    if (Alloc(length + count, FALSE) != length + count)
        return;
    if (own)
        text = Buffer + offset;
    RtlMoveMemory(Buffer + length, text, count * sizeof(WCHAR));
    SetLengthCharacters(length + count);
}

CUnicodeString& CUnicodeString::operator+=(const UNICODE_STRING& source) {
    AppendCharacters(source.Buffer, CountedLength(source));
    return *this;
}

CUnicodeString& CUnicodeString::operator+=(const WCHAR* text) {
    if (text != nullptr)
        AppendCharacters(text, TextLength(text, kMaxCharacters));
    return *this;
}

CUnicodeString& CUnicodeString::operator+=(const char* ansiText) {
    if (ansiText != nullptr) {
        // The ANSI text is converted into a temporary first and appended from there.
        CUnicodeString converted(ansiText);
        *this += static_cast<const UNICODE_STRING&>(converted);
    }
    return *this;
}

CUnicodeString& CUnicodeString::operator+=(WCHAR character) {
    // Only a string that grew by one takes the character; a full borrowed buffer keeps its text.
    int length = GetLength();
    if (Alloc(length + 1, FALSE) == length + 1) {
        Buffer[length] = character;
        SetLengthCharacters(length + 1);
    }
    return *this;
}

int CUnicodeString::Compare(const WCHAR* text, BOOLEAN caseInsensitive) const {
    CUnicodeString other;
    // The text is borrowed, not copied; a null or over-long text fails Attach, so the comparison
    // is against an empty string.
    other.Attach(text);
    return RtlCompareUnicodeString(this, &other, caseInsensitive);
}

int CUnicodeString::Compare(const char* ansiText, BOOLEAN caseInsensitive) const {
    CUnicodeString other(ansiText);
    return RtlCompareUnicodeString(this, &other, caseInsensitive);
}

int CUnicodeString::Find(WCHAR character, int start) const {
    int length = GetLength();
    for (int i = start < 0 ? 0 : start; i < length; ++i) {
        if (Buffer[i] == character)
            return i;
    }
    return -1;
}

int CUnicodeString::Find(const WCHAR* text, int start) const {
    int length = GetLength();
    if (text == nullptr || start >= length)
        return -1;
    int patternLength = TextLength(text, kMaxCharacters);
    // An empty pattern matches at once, at start or at 0 when start is negative, provided start
    // lies before the end.
    for (int i = start < 0 ? 0 : start; i + patternLength <= length; ++i) {
        if (RtlEqualMemory(Buffer + i, text, patternLength * sizeof(WCHAR)))
            return i;
    }
    return -1;
}

RUXEN_END_NAMESPACE
