/*
 * Implements the value classes of described settings and the factory that picks one by type code.
 * Each value points its base at its own member through SetData, so code that uses the base's data
 * pointer reads and writes that member. Compare and Assign act only on another value of the same
 * class. TakeArg reads the next variadic argument. The text forms go through the shared number
 * conversions with GetType().
 */
#include "applet/common/config_value.h"

#include "applet/common/value_conversion.h"

#include <cstdint>

template <class T> int CConfigNumberValue<T>::Compare(const CConfigValue* other) const {
    auto* number = dynamic_cast<const CConfigNumberValue<T>*>(other);
    // A value of another class is ordered below either way round, so it never compares equal.
    if (number == nullptr)
        return -1;
    // Only < is used, so two floats where neither is less, such as a NaN and any number, give 0.
    return m_value < number->m_value ? -1 : (number->m_value < m_value ? 1 : 0);
}

template <class T> void CConfigNumberValue<T>::Assign(const CConfigValue* other) {
    if (auto* number = dynamic_cast<const CConfigNumberValue<T>*>(other))
        m_value = number->m_value;
}

template <class T> void CConfigNumberValue<T>::TakeArg(va_list* arguments) {
    // Variadic arguments arrive promoted, a float as double and the small integer types as int;
    // ValueFromInt then narrows the int by the type.
    if constexpr (std::is_floating_point_v<T>)
        m_value = static_cast<T>(va_arg(*arguments, double));
    else
        ValueFromInt(va_arg(*arguments, int), &m_value, GetType());
}

template <class T> CString CConfigNumberValue<T>::ToString() const {
    return NumberToText(&m_value, GetType());
}

template <class T> BOOL CConfigNumberValue<T>::FromString(LPCSTR text) {
    return NumberFromText(text, &m_value, GetType());
}

int CConfigStringValue::Compare(const CConfigValue* other) const {
    auto* text = dynamic_cast<const CConfigStringValue*>(other);
    if (text == nullptr)
        return -1;
    // Case does not count: "COM1" and "com1" give 0.
    int order = CompareAnsiNoCase(m_value, text->m_value);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

void CConfigStringValue::Assign(const CConfigValue* other) {
    if (auto* text = dynamic_cast<const CConfigStringValue*>(other))
        m_value = text->m_value;
}

void CConfigStringValue::TakeArg(va_list* arguments) {
    m_value = va_arg(*arguments, LPCSTR);
}

BOOL CConfigStringValue::FromString(LPCSTR text) {
    m_value = text;
    return TRUE;
}

void CConfigBinaryValue::Assign(const CConfigValue* other) {
    if (auto* binary = dynamic_cast<const CConfigBinaryValue*>(other))
        m_value = binary->m_value;
}

void CConfigBinaryValue::TakeArg(va_list* arguments) {
    // A null buffer argument leaves the value as it was.
    if (auto* buffer = va_arg(*arguments, const CByteBuffer*))
        m_value = *buffer;
}

std::unique_ptr<CConfigValue> CreateConfigValue(CConfigItem* owner, CfgType type) {
    switch (CfgTypeCode(type)) {
    case CFG_CHAR:
        return std::make_unique<CConfigNumberValue<std::int8_t>>(owner);
    case CFG_SHORT:
        return std::make_unique<CConfigNumberValue<std::int16_t>>(owner);
    // CFG_LONG and CFG_INT share the 32-bit class.
    case CFG_LONG:
    case CFG_INT:
        return std::make_unique<CConfigNumberValue<std::int32_t>>(owner);
    case CFG_BYTE:
        return std::make_unique<CConfigNumberValue<std::uint8_t>>(owner);
    case CFG_WORD:
        return std::make_unique<CConfigNumberValue<std::uint16_t>>(owner);
    case CFG_DWORD:
        return std::make_unique<CConfigNumberValue<std::uint32_t>>(owner);
    case CFG_FLOAT:
        return std::make_unique<CConfigNumberValue<float>>(owner);
    case CFG_DOUBLE:
        return std::make_unique<CConfigNumberValue<double>>(owner);
    case CFG_STRING:
        return std::make_unique<CConfigStringValue>(owner);
    case CFG_BINARY:
        return std::make_unique<CConfigBinaryValue>(owner);
    default:
        return nullptr;
    }
}
