#pragma once
// The small core of the MFC class library that the applet code stands on: the ANSI string
// `CString`, the object root `CObject` with its run-time class records, and the exception root
// `CException`. Windows, dialogs and controls live in files of their own.
//
// Text is ANSI (one byte per character, Windows-1252); comparisons without case fold only the
// ASCII letters. Formatting is the C library's printf: pass 32-bit values with %d, %u or %x.

#include "platform/ui/udaccel.h"
#include "platform/win32/types.h"

#include <cstdarg>
#include <string>
#include <string_view>

using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;


class CObject;

// The run-time class record of an MFC dynamic class: its name and its base's record, and for a
// dynamically creatable class (DECLARE_DYNCREATE) its factory.
struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    CObject* (*m_pfnCreateObject)() = nullptr;

    // TRUE when this class is `base` or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
    // A new object of the class (the caller owns it), or null when the class is not creatable.
    CObject* CreateObject() const;
};

#define RUNTIME_CLASS(className) (&className::class##className)

// In the class body: the record and its accessor.
#define DECLARE_DYNAMIC(className)                                                                 \
public:                                                                                            \
    static const CRuntimeClass class##className;                                                   \
    const CRuntimeClass* GetRuntimeClass() const override {                                        \
        return &class##className;                                                                  \
    }

// In one source file: the record, named as the class and chained to its base's.
#define IMPLEMENT_DYNAMIC(className, baseClassName)                                                \
    const CRuntimeClass className::class##className = {#className, RUNTIME_CLASS(baseClassName)};

// A dynamic class that CRuntimeClass::CreateObject can make (it needs a default constructor).
#define DECLARE_DYNCREATE(className)                                                               \
    DECLARE_DYNAMIC(className)                                                                     \
    static CObject* CreateObject();

#define IMPLEMENT_DYNCREATE(className, baseClassName)                                              \
    CObject* className::CreateObject() { return new className; }                                   \
    const CRuntimeClass className::class##className = {#className, RUNTIME_CLASS(baseClassName),  \
                                                       className::CreateObject};

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    BOOL IsKindOf(const CRuntimeClass* runtimeClass) const;

protected:
    CObject() = default;
    // Only classes that want value semantics (exceptions) make themselves copyable.
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    CException() = default;
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;

    // Writes the text of the failure into buffer (at most maxLength characters with the NUL);
    // FALSE when the exception has no text. The base has none.
    virtual BOOL GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext = nullptr) const;
};

class CString {
public:
    CString() = default;
    CString(LPCSTR text); // a null pointer gives the empty text
    CString(LPCSTR text, int length);
    explicit CString(char character, int repeat = 1);
    explicit CString(std::string_view text) : m_text(text) {}

    operator LPCTSTR() const { return m_text.c_str(); }
    const std::string& Str() const { return m_text; }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    BOOL IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    char GetAt(int index) const { return m_text.at(static_cast<size_t>(index)); }
    void SetAt(int index, char character) { m_text.at(static_cast<size_t>(index)) = character; }
    char operator[](int index) const { return GetAt(index); }

    // Substrings, clamped to the text as MFC does (a negative count gives the empty text).
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;

    // Index of the first match at or after start, -1 when none.
    int Find(char character, int start = 0) const;
    int Find(LPCSTR text, int start = 0) const;
    int ReverseFind(char character) const;
    int FindOneOf(LPCSTR characters) const;

    // Removes blanks (isspace), or the given characters, from one end.
    void TrimLeft();
    void TrimRight();
    void TrimLeft(LPCSTR characters);
    void TrimRight(LPCSTR characters);
    void MakeUpper();
    void MakeLower();

    void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(LPCSTR format, va_list arguments);

    // Case-sensitive and ASCII case-insensitive comparisons: <0, 0, >0 as bytes compare.
    int Compare(LPCSTR other) const;
    int CompareNoCase(LPCSTR other) const;

    // A writable buffer of at least minLength characters (plus the NUL); ReleaseBuffer ends the
    // text at newLength, or at its first NUL when newLength is -1.
    LPSTR GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    CString& operator=(LPCSTR text);
    CString& operator+=(const CString& text);
    CString& operator+=(LPCSTR text);
    CString& operator+=(char character);

    friend CString operator+(const CString& left, const CString& right);
    friend CString operator+(const CString& left, LPCSTR right);
    friend CString operator+(LPCSTR left, const CString& right);
    friend CString operator+(const CString& left, char right);

    friend bool operator==(const CString& left, const CString& right) {
        return left.m_text == right.m_text;
    }
    friend bool operator==(const CString& left, LPCSTR right) { return left.Compare(right) == 0; }
    friend bool operator<(const CString& left, const CString& right) {
        return left.m_text < right.m_text;
    }

private:
    std::string m_text;
};

// Byte-wise comparisons of ANSI text: case-sensitive, and folding only the ASCII letters.
int CompareAnsi(LPCSTR left, LPCSTR right);
int CompareAnsiNoCase(LPCSTR left, LPCSTR right);
