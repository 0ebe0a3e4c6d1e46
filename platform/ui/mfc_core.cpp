/*
 * Implements the runtime class chain behind IsKindOf and the string class, which keeps its text in
 * a std::string. A null LPCSTR counts as an empty string everywhere, and positions and counts
 * outside the text are clamped or rejected instead of asserting. The comparisons work on bytes,
 * and case folding touches only ASCII letters, so results do not depend on the locale.
 */
#include "platform/ui/mfc_core.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

// The null base marks the root, which ends every IsDerivedFrom walk.
const CRuntimeClass CObject::classCObject = {"CObject", nullptr};
IMPLEMENT_DYNAMIC(CException, CObject)

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Follows the chain by pointer identity, so a class counts as derived from itself.
    for (const CRuntimeClass* runtimeClass = this; runtimeClass != nullptr;
         runtimeClass = runtimeClass->m_pBaseClass) {
        if (runtimeClass == base)
            return TRUE;
    }
    return FALSE;
}

CObject* CRuntimeClass::CreateObject() const {
    // Null when no factory function was registered for the class.
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

BOOL CObject::IsKindOf(const CRuntimeClass* runtimeClass) const {
    return GetRuntimeClass()->IsDerivedFrom(runtimeClass);
}

// The base exception has no text: the buffer becomes empty, the help context 0, and the reply
// FALSE.
BOOL CException::GetErrorMessage(LPSTR buffer, UINT maxLength, UINT* helpContext) const {
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer != nullptr && maxLength > 0)
        buffer[0] = '\0';
    return FALSE;
}

namespace {

bool IsBlank(char character) {
    // isspace needs a value that fits unsigned char, so a negative char is converted first.
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

char FoldAscii(char character) {
    // Only A to Z change; bytes above 127 pass through unchanged.
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a')
                                                  : character;
}

} // namespace

int CompareAnsi(LPCSTR left, LPCSTR right) {
    return std::strcmp(left != nullptr ? left : "", right != nullptr ? right : "");
}

int CompareAnsiNoCase(LPCSTR left, LPCSTR right) {
    const auto* a = reinterpret_cast<const unsigned char*>(left != nullptr ? left : "");
    const auto* b = reinterpret_cast<const unsigned char*>(right != nullptr ? right : "");
    // Compares folded bytes as unsigned and stops at the first difference or at a shared
    // terminator: "ABD" against "abc" gives 1 at the third byte, "ab" against "AB" gives 0, and
    // "ab" against "abc" gives -1.
    for (;; ++a, ++b) {
        auto x = static_cast<unsigned char>(FoldAscii(static_cast<char>(*a)));
        auto y = static_cast<unsigned char>(FoldAscii(static_cast<char>(*b)));
        if (x != y || x == 0)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
}

CString::CString(LPCSTR text) : m_text(text != nullptr ? text : "") {}

// A null text or a length of zero or less gives an empty string.
CString::CString(LPCSTR text, int length)
    : m_text(text != nullptr && length > 0 ? std::string(text, static_cast<size_t>(length))
                                           : std::string()) {}

// A negative repeat count gives an empty string.
CString::CString(char character, int repeat)
    : m_text(static_cast<size_t>(std::max(repeat, 0)), character) {}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    // For "hello", Mid(3, 10) clamps count to 2 and gives "lo", and Mid(-2, 3) starts at 0 and
    // gives "hel".
    first = std::clamp(first, 0, GetLength());
    count = std::clamp(count, 0, GetLength() - first);
    return CString(
        std::string_view(m_text).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const {
    return Mid(0, count);
}

CString CString::Right(int count) const {
    // Right(10) on "abc" clamps to 3 and returns the whole text.
    count = std::clamp(count, 0, GetLength());
    return Mid(GetLength() - count, count);
}

int CString::Find(char character, int start) const {
    // A start equal to the length is accepted and simply finds nothing.
    if (start < 0 || start > GetLength())
        return -1;
    size_t at = m_text.find(character, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR text, int start) const {
    if (text == nullptr || start < 0 || start > GetLength())
        return -1;
    size_t at = m_text.find(text, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char character) const {
    size_t at = m_text.rfind(character);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(LPCSTR characters) const {
    if (characters == nullptr)
        return -1;
    size_t at = m_text.find_first_of(characters);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::TrimLeft() {
    // Removes the leading run of whitespace; an all-blank text becomes empty.
    auto first = std::find_if_not(m_text.begin(), m_text.end(), IsBlank);
    m_text.erase(m_text.begin(), first);
}

void CString::TrimRight() {
    // last.base() points just past the last non-blank character; when every character is blank it
    // is begin(), and the whole text is erased.
    auto last = std::find_if_not(m_text.rbegin(), m_text.rend(), IsBlank);
    m_text.erase(last.base(), m_text.end());
}

void CString::TrimLeft(LPCSTR characters) {
    // npos means every character is in the set, so all are erased; a null set trims nothing.
    size_t first = m_text.find_first_not_of(characters != nullptr ? characters : "");
    m_text.erase(0, first == std::string::npos ? m_text.size() : first);
}

void CString::TrimRight(LPCSTR characters) {
    size_t last = m_text.find_last_not_of(characters != nullptr ? characters : "");
    // npos, which also covers an empty text, clears the string.
    m_text.erase(last == std::string::npos ? 0 : last + 1);
}

void CString::MakeUpper() {
    for (char& character : m_text) {
        if (character >= 'a' && character <= 'z')
            character = static_cast<char>(character - 'a' + 'A');
    }
}

void CString::MakeLower() {
    for (char& character : m_text)
        character = FoldAscii(character);
}

void CString::Format(LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CString::FormatV(LPCSTR format, va_list arguments) {
    va_list measure;
    // A va_list can be read only once, so a copy measures the result and the original writes it.
    va_copy(measure, arguments);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A length of zero or less, from empty output or a format error, leaves an empty string.
    if (length <= 0) {
        m_text.clear();
        return;
    }
    std::string text(static_cast<size_t>(length), '\0');
    // The string's storage has room for size() + 1 bytes, so the terminator vsnprintf writes fits.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    m_text = std::move(text);
}

int CString::Compare(LPCSTR other) const {
    return CompareAnsi(m_text.c_str(), other);
}

int CString::CompareNoCase(LPCSTR other) const {
    return CompareAnsiNoCase(m_text.c_str(), other);
}

LPSTR CString::GetBuffer(int minLength) {
    // The buffer only grows; the caller writes into it and then calls ReleaseBuffer.
    if (minLength > GetLength())
        m_text.resize(static_cast<size_t>(minLength));
    return m_text.data();
}

void CString::ReleaseBuffer(int newLength) {
    // Without a length, the text ends at its first null: after GetBuffer(10) and writing "abc",
    // the length becomes 3.
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(m_text.c_str()));
    // The text never grows here, since the new length is capped at the current one.
    m_text.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

CString& CString::operator=(LPCSTR text) {
    m_text = text != nullptr ? text : "";
    return *this;
}

CString& CString::operator+=(const CString& text) {
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(LPCSTR text) {
    // Appending null changes nothing.
    if (text != nullptr)
        m_text += text;
    return *this;
}

CString& CString::operator+=(char character) {
    m_text += character;
    return *this;
}

CString operator+(const CString& left, const CString& right) {
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, LPCSTR right) {
    return left + CString(right);
}

CString operator+(LPCSTR left, const CString& right) {
    return CString(left) + right;
}

CString operator+(const CString& left, char right) {
    return left + CString(right);
}
