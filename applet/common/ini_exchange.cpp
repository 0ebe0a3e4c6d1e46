#include "applet/common/ini_exchange.h"

#include "applet/common/value_conversion.h"
#include "platform/win32/profile.h"

#include <string>

IMPLEMENT_DYNAMIC(CIniExchange, CConfigExchange)

namespace {

// The longest text the exchange reads; a longer one fails its value rather than coming back cut.
constexpr DWORD kLongestText = 64u << 20;

bool HasTextRule(CfgType type) {
    CfgType code = CfgTypeCode(type);
    return CfgIsIntegerCode(type) || CfgIsFloatingCode(type) || code == CFG_STRING ||
           code == CFG_BINARY;
}

// The key's whole text (the default when the key is missing), or false when it is longer than
// kLongestText. The profile call cuts a text that does not fit and then returns the buffer's
// size less one, so the buffer grows until the text fits.
bool ReadProfileText(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPCSTR file, CString* text) {
    std::string buffer;
    for (DWORD size = 260; size <= kLongestText; size *= 2) {
        buffer.assign(size, '\0');
        DWORD length =
            GetPrivateProfileStringA(section, key, defaultText, buffer.data(), size, file);
        if (length < size - 1) {
            *text = CString(std::string_view(buffer.data(), length));
            return true;
        }
    }
    return false;
}

enum class KeyText { Missing, Read, TooLong };

// A key's text. An empty result may be an empty value or a missing key: a second read with a
// default that no missing key can give tells the two apart.
KeyText ReadKey(LPCSTR section, LPCSTR key, LPCSTR file, CString* text) {
    if (!ReadProfileText(section, key, "", file, text))
        return KeyText::TooLong;
    if (!text->IsEmpty())
        return KeyText::Read;
    CString probe;
    ReadProfileText(section, key, "-", file, &probe);
    return probe == "-" ? KeyText::Missing : KeyText::Read;
}

// The profile reader drops blanks around a value and one pair of quotes around it; a text that
// would lose either is written inside quotes, which the reader then removes.
CString ProtectedText(const CString& text) {
    int length = text.GetLength();
    if (length == 0)
        return text;
    auto isBlank = [](char character) { return character == ' ' || character == '\t'; };
    char first = text[0];
    char last = text[length - 1];
    bool quoted = length >= 2 && (first == '"' || first == '\'') && last == first;
    if (isBlank(first) || isBlank(last) || quoted)
        return "\"" + text + "\"";
    return text;
}

} // namespace

CIniExchange::CIniExchange(BOOL store, LPCSTR file, LPCSTR section, BOOL fail)
    : CConfigExchange(store, fail), m_file(file), m_baseSection(section),
      m_currentSection(section) {}

CString CIniExchange::SectionOf(LPCSTR group) const {
    if (group == nullptr || *group == '\0')
        return m_baseSection;
    return m_baseSection + "." + group;
}

BOOL CIniExchange::GroupExists(LPCSTR name) {
    if (name == nullptr || *name == '\0')
        return TRUE;
    char contents[4] = {};
    return GetPrivateProfileSectionA(SectionOf(name), contents, sizeof contents, m_file) > 0;
}

BOOL CIniExchange::OpenGroup(LPCSTR name, BOOL create) {
    if (!create && !GroupExists(name))
        return FALSE;
    m_currentSection = SectionOf(name);
    return TRUE;
}

BOOL CIniExchange::DeleteGroup(LPCSTR name) {
    if (!GroupExists(name))
        return FALSE;
    // An empty list of keys: the section format ends with two NULs.
    return WritePrivateProfileSectionA(SectionOf(name), "\0", m_file) != FALSE;
}

BOOL CIniExchange::ExchangeValue(LPCSTR name, void* data, CfgType type, CConfigValue* value) {
    if (!HasTextRule(type))
        return FALSE;
    if (IsStoring()) {
        CString text;
        ValueToText(data, &text, type);
        if (CfgTypeCode(type) == CFG_STRING)
            text = ProtectedText(text);
        return WritePrivateProfileStringA(m_currentSection, name, text, m_file) != FALSE;
    }
    // A missing key leaves the value as it is and is no failure.
    CString text;
    switch (ReadKey(m_currentSection, name, m_file, &text)) {
    case KeyText::Missing:
        return TRUE;
    case KeyText::TooLong:
        return FALSE;
    case KeyText::Read:
        break;
    }
    // A lone carriage return inside a line reads as part of the value, but no file line can
    // hold it: such a value could never be written back, so it is no value of the form.
    if (text.Find('\r') >= 0 || text.Find('\n') >= 0)
        return FALSE;
    return ValueFromText(text, data, type);
}

BOOL CConfig::ExchangeIni(BOOL store, LPCSTR file, LPCSTR section, BOOL fail) {
    CIniExchange exchange(store, file, section, fail);
    return exchange.Exchange(this);
}
