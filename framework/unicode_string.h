#pragma once
// CUnicodeString: the framework's counted wide string. It is a UNICODE_STRING (a pointer to it
// goes wherever the kernel takes one) with the editing operations of a string class. It owns a
// non-paged pool buffer whose size is rounded up to a bucket (16, 32, 64, 128 or 256 bytes, else
// exact), or it borrows ("attaches to") a buffer that belongs to somebody else: a borrowed
// buffer is never freed, never grown and never replaced by a write.
//
// Lengths at this interface count characters; the capacity is MaximumLength / 2 - 1 characters
// (room for the terminator). A string never exceeds kMaxCharacters, so that its byte counts fit
// the UNICODE_STRING's 16-bit fields. An allocation failure always leaves a valid string: growth
// is clipped to the capacity in hand, assignments copy what fits, appends append nothing.
//
// Not thread-safe: the owner serialises access.

#include "framework/object.h"

#include <cstdarg>
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CUnicodeString : public UNICODE_STRING, public RuxenPoolAllocated {
public:
    // Longest text: its bytes plus the terminator stay below 0xFFFF.
    static constexpr int kMaxCharacters = 0x7FFE;

    CUnicodeString() { Init(); }
    // Attaches to `text` when attach is TRUE (it must outlive the string), else copies it.
    CUnicodeString(const WCHAR* text, BOOLEAN attach = FALSE);
    explicit CUnicodeString(const char* ansiText);
    explicit CUnicodeString(const UNICODE_STRING& source);
    CUnicodeString(const CUnicodeString& source); // a deep copy
    CUnicodeString(CUnicodeString&& source) noexcept;
    CUnicodeString(WCHAR character, int count);
    ~CUnicodeString() { Free(); }

    // Storage.
    void Free();
    void Init() {
        Length = 0;
        MaximumLength = 0;
        Buffer = nullptr;
        m_attached = FALSE;
    }
    // Borrows `text`: FALSE when the string holds a buffer, or when a capacity (in characters,
    // terminator included; 0 = the text's own length + 1) is smaller than the text needs.
    BOOLEAN Attach(const WCHAR* text, USHORT capacity = 0);
    // Hands the buffer over and clears the string; an owned buffer is then the caller's (free it
    // with ExFreePool).
    WCHAR* Detach();
    void Empty();
    BOOLEAN FreeExtra();
    // Makes the length cover the terminator, which a second one follows (REG_MULTI_SZ).
    void MakeMultiSz();

    // Access. Indexes must lie within the text.
    int GetLength() const { return Length / sizeof(WCHAR); }
    int GetMaximumLength() const { return MaximumLength == 0 ? 0 : MaximumLength / 2 - 1; }
    BOOLEAN IsEmpty() const { return Buffer == nullptr || Length == 0; }
    BOOLEAN IsAttached() const { return m_attached; }
    WCHAR& GetAt(int index) { return Buffer[index]; }
    WCHAR& operator[](int index) { return Buffer[index]; }
    void SetAt(int index, WCHAR character) { Buffer[index] = character; }
    operator WCHAR*() const { return Buffer; }

    // Assignment. Every form but the one-character form first gives a borrowed buffer up. A
    // counted source is read up to its Length (or its terminator, when that comes first).
    CUnicodeString& operator=(const WCHAR* text);
    CUnicodeString& operator=(const char* ansiText);
    CUnicodeString& operator=(WCHAR character);
    CUnicodeString& operator=(const UNICODE_STRING& source);
    CUnicodeString& operator=(const CUnicodeString& source);
    CUnicodeString& operator=(CUnicodeString&& source) noexcept;

    // Appending: all of the text or nothing.
    CUnicodeString& operator+=(const UNICODE_STRING& source);
    CUnicodeString& operator+=(const WCHAR* text);
    CUnicodeString& operator+=(const char* ansiText);
    CUnicodeString& operator+=(WCHAR character);

    // Comparison and search: negative, 0 or positive; an index or -1.
    int Compare(const WCHAR* text, BOOLEAN caseInsensitive) const;
    int Compare(const char* ansiText, BOOLEAN caseInsensitive) const;
    int Find(WCHAR character, int start = 0) const;
    int Find(const WCHAR* text, int start = 0) const;

    // Editing. Mid, Left and Right clip their arguments to the text.
    CUnicodeString Mid(int first, int count) const;
    CUnicodeString Mid(int first) const;
    CUnicodeString Left(int count) const;
    CUnicodeString Right(int count) const;
    void MakeUpper();
    void MakeLower();
    void TrimRight();
    void TrimRight(WCHAR character);
    void TrimRight(const WCHAR* set);
    void TrimLeft();
    void TrimLeft(WCHAR character);
    void TrimLeft(const WCHAR* set);
    int Delete(int index, int count = 1);
    int Insert(int index, WCHAR character);
    int Insert(int index, const WCHAR* text);
    int Remove(WCHAR character);
    int Replace(WCHAR oldCharacter, WCHAR newCharacter);
    int Replace(const WCHAR* pattern, const WCHAR* replacement);

    // printf-style formatting with the kernel's rules (unicode_string_format.cpp). The ANSI form
    // converts the format to wide text first, so its %s too takes wide text.
    void Format(const WCHAR* format, ...);
    void Format(const char* format, ...);
    void FormatV(const WCHAR* format, va_list arguments);

protected:
    // The one place where buffers grow: makes room for n characters and a terminator, or clips n
    // to the capacity in hand (borrowed buffer, failed allocation, n above kMaxCharacters). With
    // setLength the length becomes n and a terminator follows. Returns n as clipped.
    int Alloc(int characters, BOOLEAN setLength);
    // Forgets a borrowed buffer, so that the next write allocates an owned one.
    void DetachOnWrite();

private:
    // A pool buffer of the bucket size for `bytes`; its size in *size.
    static WCHAR* AllocStringBuffer(int bytes, USHORT* size);
    void AssignCharacters(const WCHAR* text, int count);
    void AppendCharacters(const WCHAR* text, int count);
    void SetLengthCharacters(int count);
    void MoveFrom(CUnicodeString& source);
    template <class Predicate> void TrimRightWhere(Predicate isTrimmed);
    template <class Predicate> void TrimLeftWhere(Predicate isTrimmed);

    BOOLEAN m_attached; // the buffer belongs to somebody else
};

RUXEN_END_NAMESPACE
