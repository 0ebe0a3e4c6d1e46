#include "applet/common/value_conversion.h"

#include "platform/win32/crt32.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool IsBlank(char character) {
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// The length of the decimal number (optional sign, fraction and exponent) at the start of text,
// 0 when none: what "%f" reads, less the hexadecimal floats, infinities and NaNs that the
// settings texts never held. An exponent without digits is left out, as scanf leaves it.
size_t DecimalNumberLength(std::string_view text) {
    size_t at = 0;
    auto digits = [&] {
        size_t start = at;
        while (at < text.size() && IsDigit(text[at]))
            ++at;
        return at - start;
    };
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return 0;
    size_t numberEnd = at;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (digits() > 0)
            numberEnd = at;
    }
    return numberEnd;
}

// Like the integers, a floating text is read as far as it holds a number ("1.5x" is 1.5).
BOOL FloatingFromText(LPCSTR text, void* data, CfgType type) {
    std::string_view rest(text);
    while (!rest.empty() && IsBlank(rest.front()))
        rest.remove_prefix(1);
    size_t length = DecimalNumberLength(rest);
    if (length == 0)
        return FALSE;
    std::string number(rest.substr(0, length));
    if (CfgTypeCode(type) == CFG_FLOAT) {
        float value = std::strtof(number.c_str(), nullptr);
        if (std::isinf(value))
            return FALSE;
        std::memcpy(data, &value, sizeof value);
    } else {
        double value = std::strtod(number.c_str(), nullptr);
        if (std::isinf(value))
            return FALSE;
        std::memcpy(data, &value, sizeof value);
    }
    return TRUE;
}

// "%f" or "%e" with the usual six decimals when they read back as the same value, else with as
// many more as it takes, so that storing a value and loading it again never changes it.
CString FloatingToText(double value, bool exponent, bool single) {
    auto readsBack = [&](const std::string& text) {
        return single ? std::strtof(text.c_str(), nullptr) == static_cast<float>(value)
                      : std::strtod(text.c_str(), nullptr) == value;
    };
    auto format = [&](int precision) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, exponent ? "%.*e" : "%.*f", precision, value);
        return std::string(buffer);
    };
    std::string text = format(6);
    if (!std::isfinite(value) || readsBack(text))
        return CString(text);
    // A double needs at most 17 significant digits; "%f" of a small number needs as many
    // decimals as its exponent adds.
    int precision = exponent ? 16 : 17 - static_cast<int>(std::floor(std::log10(std::fabs(value))));
    if (precision < 7)
        precision = 7;
    if (precision > 400)
        precision = 400;
    for (int p = 7; p < precision; ++p) {
        text = format(p);
        if (readsBack(text))
            return CString(text);
    }
    return CString(format(precision));
}

} // namespace

DWORD WidenInteger(const void* data, CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_BYTE:
        return *static_cast<const BYTE*>(data);
    case CFG_CHAR:
        return static_cast<DWORD>(static_cast<INT>(*static_cast<const std::int8_t*>(data)));
    case CFG_WORD:
        return *static_cast<const WORD*>(data);
    case CFG_SHORT:
        return static_cast<DWORD>(static_cast<INT>(*static_cast<const std::int16_t*>(data)));
    case CFG_DWORD:
    case CFG_LONG:
    case CFG_INT:
    case CFG_UINT:
        return *static_cast<const DWORD*>(data);
    default:
        return 0;
    }
}

void NarrowInteger(DWORD value, void* data, CfgType type) {
    switch (CfgNumberSize(type)) {
    case 1:
        *static_cast<BYTE*>(data) = static_cast<BYTE>(value);
        break;
    case 2:
        *static_cast<WORD*>(data) = static_cast<WORD>(value);
        break;
    case 4:
        if (CfgIsIntegerCode(type))
            *static_cast<DWORD*>(data) = value;
        break;
    default:
        break;
    }
}

BOOL IntegerFromText(LPCSTR text, CfgType type, DWORD* value) {
    if (text == nullptr || *text == '\0')
        return FALSE;
    // The last character of the whole text chooses the base: a suffix followed by a blank
    // ("12h ") names no base, and the number is read in base 10.
    std::string number(text);
    char last = static_cast<char>(std::tolower(static_cast<unsigned char>(number.back())));
    int base = last == 'b' ? 2 : (last == 'h' ? 16 : 10);
    // A hexadecimal word is written without a suffix, so it is read in base 16 (where 'b' is a
    // digit): its text comes back as the value it was written from.
    if ((type & CFG_HEX) != 0)
        base = 16;
    char* end = nullptr;
    // Hexadecimal text holds the value's 32 bits (a negative number as ffffffff), so it is read
    // unsigned whatever the code's signedness.
    bool readUnsigned = CfgIsUnsigned(type) || (type & CFG_HEX) != 0;
    DWORD result = readUnsigned ? crt32::strtoul(number.c_str(), &end, base)
                                : static_cast<DWORD>(crt32::strtol(number.c_str(), &end, base));
    // Reading stops at the first character that is no digit of the base, and whatever follows
    // is ignored: the suffix letter itself ends the number, and "12b" reads the binary 1. Texts
    // stored by older versions and device-server replies with a unit after the value still load.
    if (end == number.c_str())
        return FALSE;
    *value = result;
    return TRUE;
}

BOOL NumberFromText(LPCSTR text, void* data, CfgType type) {
    if (text == nullptr)
        return FALSE;
    CfgType code = CfgTypeCode(type);
    if (code == CFG_DWORD && (type & CFG_IPADDR) != 0) {
        std::string trimmed(TrimBlanks(text));
        ULONG address = 0;
        const char* end = nullptr;
        if (!crt32::ParseInetAddress(trimmed.c_str(), &address, &end) || *end != '\0')
            return FALSE;
        *static_cast<DWORD*>(data) =
            (type & CFG_NETORDER) != 0 ? address : crt32::SwapByteOrder(address);
        return TRUE;
    }
    if (CfgIsFloatingCode(type))
        return FloatingFromText(text, data, type);
    if (!CfgIsIntegerCode(type))
        return FALSE;
    DWORD value = 0;
    if (!IntegerFromText(text, type, &value))
        return FALSE;
    NarrowInteger(value, data, type);
    return TRUE;
}

CString NumberToText(const void* data, CfgType type) {
    CfgType code = CfgTypeCode(type);
    CString text;
    if (code == CFG_DWORD && (type & CFG_IPADDR) != 0) {
        DWORD value = *static_cast<const DWORD*>(data);
        text = crt32::inet_ntoa((type & CFG_NETORDER) != 0 ? value : crt32::SwapByteOrder(value));
    } else if (code == CFG_FLOAT) {
        float value;
        std::memcpy(&value, data, sizeof value);
        text = FloatingToText(value, (type & CFG_EXPONENT) != 0, true);
    } else if (code == CFG_DOUBLE) {
        double value;
        std::memcpy(&value, data, sizeof value);
        text = FloatingToText(value, (type & CFG_EXPONENT) != 0, false);
    } else if (CfgIsIntegerCode(type)) {
        DWORD value = WidenInteger(data, type);
        if ((type & CFG_HEX) != 0)
            text.Format("%x", value);
        else if (CfgIsUnsigned(type))
            text.Format("%u", value);
        else
            text.Format("%d", static_cast<INT>(value));
    }
    return text;
}

BOOL ValueFromText(LPCSTR text, void* data, CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_STRING:
        *static_cast<CString*>(data) = text;
        return TRUE;
    case CFG_BINARY:
        return HexTextToBinary(text, static_cast<CByteBuffer*>(data));
    default:
        return NumberFromText(text, data, type);
    }
}

void ValueToText(const void* data, CString* out, CfgType type) {
    CfgType code = CfgTypeCode(type);
    if (code == CFG_STRING)
        *out = *static_cast<const CString*>(data);
    else if (code == CFG_BINARY)
        BinaryToHexText(*static_cast<const CByteBuffer*>(data), out);
    else if (CfgIsIntegerCode(type) || CfgIsFloatingCode(type))
        *out = NumberToText(data, type);
}

void ValueFromInt(int value, void* data, CfgType type) {
    CfgType code = CfgTypeCode(type);
    if (code == CFG_FLOAT) {
        auto converted = static_cast<float>(value);
        std::memcpy(data, &converted, sizeof converted);
    } else if (code == CFG_DOUBLE) {
        auto converted = static_cast<double>(value);
        std::memcpy(data, &converted, sizeof converted);
    } else if (CfgIsIntegerCode(type)) {
        NarrowInteger(static_cast<DWORD>(value), data, type);
    }
}

void ValueToInt(const void* data, int* out, CfgType type) {
    CfgType code = CfgTypeCode(type);
    if (code == CFG_FLOAT || code == CFG_DOUBLE) {
        double value;
        if (code == CFG_FLOAT) {
            float single;
            std::memcpy(&single, data, sizeof single);
            value = single;
        } else {
            std::memcpy(&value, data, sizeof value);
        }
        // Beyond int's range the x86 conversion gives the "integer indefinite" INT_MIN.
        *out = (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0)
                   ? INT_MIN
                   : static_cast<int>(value);
    } else if (CfgIsIntegerCode(type)) {
        *out = static_cast<int>(WidenInteger(data, type));
    }
}

void BinaryToHexText(const CByteBuffer& buffer, CString* out) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(static_cast<size_t>(buffer.Length()) * 2);
    for (DWORD index = 0; index < buffer.Length(); ++index) {
        text += kDigits[buffer.Data()[index] >> 4];
        text += kDigits[buffer.Data()[index] & 0x0F];
    }
    *out = CString(std::string_view(text));
}

BOOL HexTextToBinary(LPCSTR text, CByteBuffer* out) {
    size_t count = text != nullptr ? std::strlen(text) / 2 : 0;
    if (count == 0) {
        out->Empty();
        return TRUE;
    }
    if (count > 0xFFFFFFFF)
        return FALSE;
    std::string bytes(count, '\0');
    for (size_t index = 0; index < count; ++index) {
        // One pair read as "%x" reads it: blanks, an optional sign, then the hexadecimal digits.
        const char* pair = text + 2 * index;
        const char* end = pair + 2;
        const char* cursor = pair;
        while (cursor < end && IsBlank(*cursor))
            ++cursor;
        bool negative = false;
        if (cursor < end && (*cursor == '+' || *cursor == '-'))
            negative = *cursor++ == '-';
        unsigned value = 0;
        bool anyDigit = false;
        for (; cursor < end && std::isxdigit(static_cast<unsigned char>(*cursor)); ++cursor) {
            anyDigit = true;
            char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(*cursor)));
            value =
                value * 16 + static_cast<unsigned>(IsDigit(digit) ? digit - '0' : digit - 'a' + 10);
        }
        if (!anyDigit)
            return FALSE;
        bytes[index] = static_cast<char>(negative ? 0u - value : value);
    }
    return out->Assign(bytes.data(), static_cast<DWORD>(count));
}
