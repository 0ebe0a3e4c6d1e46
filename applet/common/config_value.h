#pragma once
// The value classes of described settings, one per kind of type: numbers (compared signed,
// unsigned or floating as their C type is), strings (compared without regard to case) and
// binary values (never equal to anything, printed as "(binary)", not editable as text).

#include "applet/common/byte_buffer.h"
#include "applet/common/config_item.h"

template <class T> class CConfigNumberValue : public CConfigValue {
public:
    explicit CConfigNumberValue(CConfigItem* owner) : CConfigValue(owner) { SetData(&m_value); }

    int Compare(const CConfigValue* other) const override;
    void Assign(const CConfigValue* other) override;
    void TakeArg(va_list* arguments) override;
    CString ToString() const override;
    BOOL FromString(LPCSTR text) override;

private:
    T m_value{};
};

class CConfigStringValue : public CConfigValue {
public:
    explicit CConfigStringValue(CConfigItem* owner) : CConfigValue(owner) { SetData(&m_value); }

    int Compare(const CConfigValue* other) const override;
    void Assign(const CConfigValue* other) override;
    void TakeArg(va_list* arguments) override;
    CString ToString() const override { return m_value; }
    BOOL FromString(LPCSTR text) override;

private:
    CString m_value;
};

class CConfigBinaryValue : public CConfigValue {
public:
    explicit CConfigBinaryValue(CConfigItem* owner) : CConfigValue(owner) { SetData(&m_value); }

    int Compare(const CConfigValue* other) const override { return -1; }
    void Assign(const CConfigValue* other) override;
    void TakeArg(va_list* arguments) override;
    CString ToString() const override { return CString("(binary)"); }
    BOOL FromString(LPCSTR text) override { return FALSE; }

private:
    CByteBuffer m_value;
};

// A value object of the type's class, owned by the caller; null for CFG_UINT, CFG_GROUP and
// unknown codes.
std::unique_ptr<CConfigValue> CreateConfigValue(CConfigItem* owner, CfgType type);
