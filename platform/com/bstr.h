#pragma once
// BSTR: a counted UTF-16 string. The pointer addresses the characters; the 32-bit byte length
// stands in front of them and a NUL follows. A NULL BSTR is a valid empty string. The callee
// allocates a string it returns and the caller frees it (SysFreeString).

#include "platform/com/types.h"

#include <string>
#include <string_view>
#include <utility>

// NULL for a NULL text.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters from `text`, or uninitialised ones (zeroed here) for a NULL text.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes of `bytes` as the string's data (an odd length is allowed).
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *string with a copy of `text`; FALSE when out of memory.
INT SysReAllocString(BSTR* string, const OLECHAR* text);
void SysFreeString(BSTR string);
UINT SysStringLen(BSTR string);
UINT SysStringByteLen(BSTR string);

namespace vsp::com {

// Strings at most this many characters long are allocated; longer requests fail (NULL).
constexpr UINT kMaximumStringLength = 0x01000000;

// Conversions for code that holds text in std:: strings.
std::u16string_view View(BSTR string);
BSTR AllocString(std::u16string_view text);
BSTR AllocAnsiString(std::string_view ansi); // Windows-1252 text
std::string ToAnsi(BSTR string);

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text) : m_string(AllocString(text)) {}
    ~Bstr() { SysFreeString(m_string); }
    Bstr(const Bstr& other) : m_string(AllocString(com::View(other.m_string))) {}
    Bstr(Bstr&& other) noexcept : m_string(other.Detach()) {}
    Bstr& operator=(Bstr other) noexcept {
        std::swap(m_string, other.m_string);
        return *this;
    }
    static Bstr Adopt(BSTR string) {
        Bstr result;
        result.m_string = string;
        return result;
    }
    static Bstr FromAnsi(std::string_view ansi) { return Adopt(AllocAnsiString(ansi)); }

    BSTR Get() const { return m_string; }
    BSTR Detach() { return std::exchange(m_string, nullptr); }
    BSTR* Receive() {
        SysFreeString(std::exchange(m_string, nullptr));
        return &m_string;
    }
    std::u16string_view View() const { return com::View(m_string); }
    std::string Ansi() const { return ToAnsi(m_string); }

private:
    BSTR m_string = nullptr;
};

} // namespace vsp::com
