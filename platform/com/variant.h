#pragma once
// VARIANT: automation's tagged value, and the conversions between its types.
//
// Supported types: VT_EMPTY, VT_NULL, the integers (VT_I1 ... VT_UI8, VT_INT, VT_UINT), VT_R4,
// VT_R8, VT_BOOL, VT_ERROR, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, arrays (VT_ARRAY | element type,
// safearray.h) and references to them (VT_BYREF | type, VT_BYREF | VT_VARIANT). A variant
// owns its string, its interface reference and its array; a reference owns nothing.

#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

#include <string>
#include <string_view>

struct IDispatch;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        BYTE bVal;
        char cVal;
        SHORT iVal;
        USHORT uiVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01; // do not ask an object for its value
constexpr USHORT VARIANT_ALPHABOOL = 0x02;   // booleans as "True"/"False", not "-1"/"0"

void VariantInit(VARIANT* variant);
// Frees what the variant owns and makes it VT_EMPTY.
HRESULT VariantClear(VARIANT* variant);
// Deep copy (strings, arrays copied; interfaces referenced); a reference stays a reference.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// As VariantCopy, but a reference is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source);
// Converts to `vt` (destination may be the source). Numbers convert with range checks
// (DISP_E_OVERFLOW) and reals round half to even; decimal text ("42", " -7 ", "1.5", "&H1F")
// converts to numbers, "True"/"False" to booleans; an object converts through its value
// property (DISPID_VALUE) unless VARIANT_NOVALUEPROP; anything else is DISP_E_TYPEMISMATCH.
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID locale, USHORT flags,
                            VARTYPE vt);

namespace vsp::com {

// Owns one VARIANT.
class Variant {
public:
    Variant() { VariantInit(&m_value); }
    explicit Variant(LONG value) : Variant() {
        m_value.vt = VT_I4;
        m_value.lVal = value;
    }
    explicit Variant(std::u16string_view text);
    // A boolean variant.
    static Variant Boolean(bool value);
    // A variant holding a new reference on the object.
    explicit Variant(IDispatch* object);
    // Takes ownership of the array.
    static Variant AdoptArray(SAFEARRAY* array, VARTYPE elementType = VT_UI1);
    // A missing optional argument (VT_ERROR with DISP_E_PARAMNOTFOUND).
    static Variant Missing();
    Variant(const Variant& other) : Variant() { VariantCopy(&m_value, &other.m_value); }
    Variant(Variant&& other) noexcept : Variant() { std::swap(m_value, other.m_value); }
    Variant& operator=(Variant other) noexcept {
        std::swap(m_value, other.m_value);
        return *this;
    }
    ~Variant() { VariantClear(&m_value); }

    VARIANT* Get() { return &m_value; }
    const VARIANT* Get() const { return &m_value; }
    // Clears and returns the slot, for out parameters.
    VARIANT* Receive() {
        VariantClear(&m_value);
        return &m_value;
    }
    // Moves the value to `destination` (which must be empty or cleared by the caller).
    void Detach(VARIANT* destination) {
        *destination = m_value;
        VariantInit(&m_value);
    }

private:
    VARIANT m_value;
};

// True for VT_ERROR with DISP_E_PARAMNOTFOUND, the mark of an argument left out.
bool IsMissing(const VARIANT& value);

} // namespace vsp::com
