/*
 * Implements the VARIANT functions and the conversions behind VariantChangeType. ChangeType is the
 * hub. It resolves a by-reference source through Dereference and copies a value already of the
 * target type. Otherwise numeric targets go through NumberOf into a Number and then StoreNumber,
 * text targets through ToText, and interface targets through ToInterface. Objects are unwrapped
 * through their DISPID_VALUE property by ValueOf, with `depth` counting the levels so that
 * kMaximumValueDepth bounds the recursion. The public functions build their result in a local
 * VARIANT and clear and overwrite the destination only once that has succeeded, so a failed call
 * leaves the destination as it was.
 */
#include "platform/com/variant.h"

#include "platform/com/dispatch.h"
#include "platform/kernel/rtl.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

using Integer = __int128;

// Objects asked for their value property may answer another object; this many levels at most.
constexpr int kMaximumValueDepth = 4;
// Text longer than this is no number.
constexpr size_t kMaximumNumberText = 256;

// A number taken from a variant: exact integers stay integers.
struct Number {
    // Tells which field holds the number: when false, `integer` is exact and `value` is unused.
    bool real = false;
    // 128 bits hold every VT_I8 and VT_UI8 value with its sign, from -9223372036854775808 to
    // 18446744073709551615.
    Integer integer = 0;
    double value = 0;
};

// VT_BOOL is left out here; callers that want it as a number test for it separately.
bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

// The targets ChangeType sends through NumberOf and StoreNumber.
bool IsNumberType(VARTYPE vt) {
    return IsIntegerType(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL;
}

// The integer types of a variant, each with the member that holds it: the one table that
// reading, the range check and storing go by, so that they cannot disagree. `vt` is an integer
// type (IsIntegerType); the visitor gets the member.
template <typename AnyVariant, typename Visit>
decltype(auto) VisitIntegerMember(AnyVariant& v, VARTYPE vt, Visit&& visit) {
    // Any type not listed falls to ullVal, so callers must check IsIntegerType first or a
    // non-integer type would be treated as VT_UI8.
    switch (vt) {
    case VT_I1:
        return visit(v.cVal);
    case VT_UI1:
        return visit(v.bVal);
    case VT_I2:
        return visit(v.iVal);
    case VT_UI2:
        return visit(v.uiVal);
    case VT_I4:
        return visit(v.lVal);
    case VT_INT:
        return visit(v.intVal);
    case VT_UI4:
        return visit(v.ulVal);
    case VT_UINT:
        return visit(v.uintVal);
    case VT_I8:
        return visit(v.llVal);
    default: // VT_UI8
        return visit(v.ullVal);
    }
}

// The numbers a member holds: VT_I1 is signed, whatever the signedness of char.
template <typename Member>
using IntegerValue = std::conditional_t<std::is_same_v<std::remove_cvref_t<Member>, char>,
                                        signed char, std::remove_cvref_t<Member>>;

Integer IntegerOf(const VARIANT& v) {
    // True reads as -1, the value of VARIANT_TRUE, so true converted to VT_I4 gives -1 and to
    // VT_UI1 overflows.
    if (v.vt == VT_BOOL)
        return v.boolVal != 0 ? -1 : 0;
    if (!IsIntegerType(v.vt))
        return 0;
    return VisitIntegerMember(v, v.vt, [](const auto& member) -> Integer {
        // Casting through IntegerValue makes a VT_I1 byte of 0xFF read as -1 even where char is
        // unsigned.
        return static_cast<IntegerValue<decltype(member)>>(member);
    });
}

// Stores an integer as type `vt`; DISP_E_OVERFLOW, and nothing stored, when the type cannot
// hold it.
HRESULT StoreInteger(Integer value, VARTYPE vt, VARIANT* out) {
    HRESULT result = VisitIntegerMember(*out, vt, [value](auto& member) -> HRESULT {
        using Value = IntegerValue<decltype(member)>;
        // The exact 128-bit compare against the member's own limits: 300 into VT_UI1 fails as 300
        // > 255, and -1 into VT_UI4 fails as -1 < 0.
        if (value < std::numeric_limits<Value>::min() || value > std::numeric_limits<Value>::max())
            return DISP_E_OVERFLOW;
        member = static_cast<Value>(value);
        return S_OK;
    });
    // The type is set only on success, so a failed store leaves `out` as StoreNumber initialised
    // it, VT_EMPTY.
    if (SUCCEEDED(result))
        out->vt = vt;
    return result;
}

// Decimal text with an optional fraction and exponent, or "&H" and hexadecimal digits, with
// blanks around it.
HRESULT ParseNumber(std::u16string_view wide, Number* number) {
    if (wide.size() > kMaximumNumberText)
        return DISP_E_TYPEMISMATCH;
    std::string text;
    // Only ASCII characters pass, which lets each one narrow to char unchanged.
    for (char16_t c : wide) {
        if (c > 0x7F)
            return DISP_E_TYPEMISMATCH;
        text.push_back(static_cast<char>(c));
    }
    // Only spaces and tabs are trimmed; text that is empty or all blanks is no number.
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    text = text.substr(first, last - first + 1);
    // The prefix needs at least one more character, so "&H" alone falls through to the decimal
    // parse and fails there.
    if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
        unsigned long long value = 0;
        // Base-16 from_chars takes no sign and no "0x"; "&HFFFFFFFFFFFFFFFF" gives
        // 18446744073709551615 as a positive integer, which fits VT_UI8 but overflows VT_I8.
        auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
        if (error == std::errc::result_out_of_range)
            return DISP_E_OVERFLOW;
        if (error != std::errc() || end != text.data() + text.size())
            return DISP_E_TYPEMISMATCH;
        number->integer = value;
        return S_OK;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a leading '-' but not '+', so the '+' is skipped by hand.
    if (*begin == '+')
        ++begin;
    // Text without '.', 'e' or 'E' is tried as long long first, so "9007199254740993" keeps its
    // exact value instead of rounding through double.
    bool plainInteger = text.find_first_of(".eE") == std::string::npos;
    if (plainInteger) {
        long long value = 0;
        auto [stop, error] = std::from_chars(begin, end, value);
        if (error == std::errc() && stop == end) {
            number->integer = value;
            return S_OK;
        }
        // A digit string beyond long long range ends here with DISP_E_OVERFLOW; other failures
        // such as "12x" go on to the double parse and are rejected there.
        if (error == std::errc::result_out_of_range)
            return DISP_E_OVERFLOW;
    }
    // Text such as "1.5" or "2e3" parses as a double; "1e400" is out of range and reports
    // DISP_E_OVERFLOW.
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    if (error != std::errc() || stop != end)
        return DISP_E_TYPEMISMATCH;
    // Even "2.0" is stored as a real, so StoreNumber rounds it to an integer target.
    number->real = true;
    number->value = value;
    return S_OK;
}

// Case is ignored through ToUpper, and "#TRUE#" and "#FALSE#" are accepted; blanks are not
// trimmed, so " True" goes on to ParseNumber and fails.
bool IsBooleanText(std::u16string_view text, bool* value) {
    std::u16string upper = vsp::ToUpper(text);
    if (upper == u"TRUE" || upper == u"#TRUE#") {
        *value = true;
        return true;
    }
    if (upper == u"FALSE" || upper == u"#FALSE#") {
        *value = false;
        return true;
    }
    return false;
}

// The variant a reference refers to, or the variant itself.
const VARIANT* Dereference(const VARIANT* source, VARIANT* scratch) {
    if ((source->vt & VT_BYREF) == 0)
        return source;
    // A VT_VARIANT reference is followed recursively, so a chain of references resolves; a null
    // link gives nullptr, which callers report as DISP_E_BADVARTYPE.
    if (source->vt == (VT_BYREF | VT_VARIANT))
        return source->pvarVal != nullptr ? Dereference(source->pvarVal, scratch) : nullptr;
    // `scratch` borrows the referenced string, interface or array without taking ownership, so it
    // must never be cleared; callers only read from it or copy from it.
    VariantInit(scratch);
    scratch->vt = static_cast<VARTYPE>(source->vt & ~VT_BYREF);
    if (source->byref == nullptr)
        return nullptr;
    if ((scratch->vt & VT_ARRAY) != 0) {
        scratch->parray = *source->pparray;
        return scratch;
    }
    switch (scratch->vt) {
    case VT_I1:
    case VT_UI1:
        // Union members all start at the same address, so copying by width fills the member `vt`
        // names: a VT_BOOL's 2 bytes land in iVal and read back as boolVal.
        std::memcpy(&scratch->bVal, source->byref, 1);
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        std::memcpy(&scratch->iVal, source->byref, 2);
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        std::memcpy(&scratch->lVal, source->byref, 4);
        break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
        std::memcpy(&scratch->llVal, source->byref, 8);
        break;
    case VT_BSTR:
        scratch->bstrVal = *source->pbstrVal;
        break;
    case VT_DISPATCH:
        scratch->pdispVal = *source->ppdispVal;
        break;
    case VT_UNKNOWN:
        scratch->punkVal = *source->ppunkVal;
        break;
    default:
        // Any other referenced type is unsupported and reported as nullptr.
        return nullptr;
    }
    return scratch;
}

// The value property of an object (it must hold a dispatch interface).
HRESULT ValueOf(IUnknown* object, VARIANT* value) {
    if (object == nullptr)
        return DISP_E_TYPEMISMATCH;
    vsp::com::ComPtr<IDispatch> dispatch;
    // The object must support IDispatch because the value is fetched by Invoke.
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.Receive()))))
        return DISP_E_TYPEMISMATCH;
    // A property get with no arguments; `value` receives the result, and the caller's Variant owns
    // and frees it.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT result = dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, value,
                                      nullptr, nullptr);
    // Any failure from the object becomes DISP_E_TYPEMISMATCH, so its own error code is not passed
    // on.
    return FAILED(result) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Declared ahead because ToText converts an object's value by calling back into ChangeType.
HRESULT ChangeType(VARIANT* out, const VARIANT* source, USHORT flags, VARTYPE vt, int depth);

HRESULT NumberOf(const VARIANT& v, USHORT flags, int depth, Number* number) {
    if (IsIntegerType(v.vt) || v.vt == VT_BOOL) {
        number->integer = IntegerOf(v);
        return S_OK;
    }
    switch (v.vt) {
    // VT_EMPTY leaves the default Number, the exact integer 0.
    case VT_EMPTY:
        return S_OK;
    case VT_R4:
        number->real = true;
        number->value = v.fltVal;
        return S_OK;
    case VT_R8:
        number->real = true;
        number->value = v.dblVal;
        return S_OK;
    case VT_BSTR:
        return ParseNumber(vsp::com::View(v.bstrVal), number);
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        // `depth` starts at 0, so a chain of objects gets at most four value-property calls
        // (depths 0 to 3) before this refuses.
        if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= kMaximumValueDepth)
            return DISP_E_TYPEMISMATCH;
        vsp::com::Variant value;
        // Holding the answer in a Variant frees it on every return path.
        if (HRESULT result = ValueOf(v.punkVal, value.Receive()); FAILED(result))
            return result;
        return NumberOf(*value.Get(), flags, depth + 1, number);
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT StoreNumber(const Number& number, VARTYPE vt, VARIANT* out) {
    // Initialised first, so an overflow return leaves VT_EMPTY.
    VariantInit(out);
    if (vt == VT_BOOL) {
        // Any nonzero value is true, e.g. 0.1 or 2.
        bool value = number.real ? number.value != 0 : number.integer != 0;
        out->vt = VT_BOOL;
        out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (vt == VT_R4 || vt == VT_R8) {
        double value = number.real ? number.value : static_cast<double>(number.integer);
        // Only finite values beyond float's range overflow, e.g. 1e39 into VT_R4; an integer
        // source is converted to double first and may lose low digits.
        if (vt == VT_R4 && std::isfinite(value) &&
            std::fabs(value) > std::numeric_limits<float>::max())
            return DISP_E_OVERFLOW;
        out->vt = vt;
        if (vt == VT_R4)
            out->fltVal = static_cast<float>(value);
        else
            out->dblVal = value;
        return S_OK;
    }
    Integer value = number.integer;
    if (number.real) {
        // 1.9e19 exceeds every VT_UI8 value (at most 18446744073709551615) yet lies far within 128
        // bits, so the cast below cannot overflow and StoreInteger does the exact range check.
        if (!std::isfinite(number.value) || std::fabs(number.value) > 1.9e19)
            return DISP_E_OVERFLOW;
        // Half-way values go to the even neighbour, as the platform rounds.
        int mode = std::fegetround();
        // Round-to-nearest makes nearbyint send 2.5 to 2, 3.5 to 4 and -2.5 to -2; the caller's
        // mode is saved and restored around it.
        std::fesetround(FE_TONEAREST);
        value = static_cast<Integer>(std::nearbyint(number.value));
        std::fesetround(mode);
    }
    // Rounding happens before the range check: 255.4 into VT_UI1 gives 255, while 255.6 rounds to
    // 256 and overflows.
    return StoreInteger(value, vt, out);
}

HRESULT ToText(const VARIANT& v, USHORT flags, int depth, VARIANT* out) {
    std::string text;
    switch (v.vt) {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        // VARIANT_ALPHABOOL chooses the words; otherwise true prints as -1, matching IntegerOf.
        if ((flags & VARIANT_ALPHABOOL) != 0)
            text = v.boolVal != 0 ? "True" : "False";
        else
            text = v.boolVal != 0 ? "-1" : "0";
        break;
    case VT_R4:
    case VT_R8: {
        char buffer[64];
        double value = v.vt == VT_R4 ? v.fltVal : v.dblVal;
        // VT_R4 is widened to double before printing, so a float that double cannot show in few
        // digits, such as 0.1f, prints with more digits than "0.1".
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (error != std::errc())
            return DISP_E_TYPEMISMATCH;
        text.assign(buffer, end);
        break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if ((flags & VARIANT_NOVALUEPROP) != 0 || depth >= kMaximumValueDepth)
            return DISP_E_TYPEMISMATCH;
        vsp::com::Variant value;
        if (HRESULT result = ValueOf(v.punkVal, value.Receive()); FAILED(result))
            return result;
        // The object's value goes back through ChangeType to VT_BSTR, so it may be any convertible
        // type, including another object within the depth limit.
        return ChangeType(out, value.Get(), flags, VT_BSTR, depth + 1);
    }
    default:
        if (!IsIntegerType(v.vt))
            return DISP_E_TYPEMISMATCH;
        Integer value = IntegerOf(v);
        bool negative = value < 0;
        // Unsigned negation gives the magnitude without signed overflow; digits come out least
        // significant first and are inserted at the front, so -305 builds "5", "05", "305", then
        // "-305".
        unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(value)
                                               : static_cast<unsigned __int128>(value);
        // A do-loop, so zero still yields the digit "0".
        do {
            text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative)
            text.insert(text.begin(), '-');
        break;
    }
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = vsp::com::AllocAnsiString(text);
    // A null string from the allocation is reported as E_OUTOFMEMORY.
    return out->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT ToInterface(const VARIANT& v, VARTYPE vt, VARIANT* out) {
    // Only object sources convert to an interface type; text or numbers give DISP_E_TYPEMISMATCH.
    if (v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    VariantInit(out);
    out->vt = vt;
    // A null object converts to a null pointer of the target type and succeeds.
    if (v.punkVal == nullptr)
        return S_OK;
    REFIID iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
    // The new reference from QueryInterface goes straight into the variant, which then owns it; on
    // failure the variant is reset to VT_EMPTY.
    if (FAILED(v.punkVal->QueryInterface(iid, reinterpret_cast<void**>(&out->punkVal)))) {
        VariantInit(out);
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// Converts into `out`, which the caller has not initialised; on failure `out` is VT_EMPTY.
HRESULT ChangeType(VARIANT* out, const VARIANT* source, USHORT flags, VARTYPE vt, int depth) {
    VARIANT scratch;
    const VARIANT* value = Dereference(source, &scratch);
    // From here `out` is VT_EMPTY, and every failure path below returns with it still empty.
    VariantInit(out);
    if (value == nullptr)
        return DISP_E_BADVARTYPE;
    // Same type is a deep copy, including arrays of the same element type.
    if (value->vt == vt)
        return VariantCopy(out, value);
    // VT_NULL and VT_ERROR sources convert to no other type, VT_EMPTY included.
    if (value->vt == VT_NULL || value->vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    if (IsNumberType(vt)) {
        // Words are tried only for VT_BOOL, before the number parse, so "True" to VT_I4 is a type
        // mismatch while "1" to VT_BOOL parses as a number and gives true.
        if (vt == VT_BOOL && value->vt == VT_BSTR) {
            bool boolean = false;
            if (IsBooleanText(vsp::com::View(value->bstrVal), &boolean)) {
                out->vt = VT_BOOL;
                out->boolVal = boolean ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
        }
        Number number;
        if (HRESULT result = NumberOf(*value, flags, depth, &number); FAILED(result))
            return result;
        return StoreNumber(number, vt, out);
    }
    switch (vt) {
    case VT_BSTR:
        return ToText(*value, flags, depth, out);
    case VT_DISPATCH:
    case VT_UNKNOWN:
        return ToInterface(*value, vt, out);
    // Any source other than VT_NULL or VT_ERROR converts to VT_EMPTY.
    case VT_EMPTY:
        return S_OK;
    case VT_NULL:
        out->vt = VT_NULL;
        return S_OK;
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

} // namespace

void VariantInit(VARIANT* variant) {
    // Zeroing every byte makes `vt` VT_EMPTY (0) and every pointer null.
    std::memset(variant, 0, sizeof(VARIANT));
}

HRESULT VariantClear(VARIANT* variant) {
    if (variant == nullptr)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    // A reference owns nothing, so only the fields are reset.
    if ((variant->vt & VT_BYREF) == 0) {
        // SafeArrayDestroy's result is returned, but the variant is emptied either way.
        if ((variant->vt & VT_ARRAY) != 0)
            result = SafeArrayDestroy(variant->parray);
        else if (variant->vt == VT_BSTR)
            SysFreeString(variant->bstrVal);
        else if ((variant->vt == VT_DISPATCH || variant->vt == VT_UNKNOWN) &&
                 variant->punkVal != nullptr)
            variant->punkVal->Release();
    }
    VariantInit(variant);
    return result;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    // Copying a variant onto itself changes nothing.
    if (destination == source)
        return S_OK;
    // A bitwise copy first; below, the owned parts are replaced by copies of their own, while a
    // reference keeps only its pointer.
    VARIANT copy = *source;
    if ((source->vt & VT_BYREF) == 0) {
        if ((source->vt & VT_ARRAY) != 0) {
            if (HRESULT result = SafeArrayCopy(source->parray, &copy.parray); FAILED(result))
                return result;
        } else if (source->vt == VT_BSTR) {
            // Copying by byte length keeps embedded null characters and odd byte counts.
            copy.bstrVal =
                source->bstrVal == nullptr
                    ? nullptr
                    : SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                            SysStringByteLen(source->bstrVal));
            if (source->bstrVal != nullptr && copy.bstrVal == nullptr)
                return E_OUTOFMEMORY;
        } else if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) &&
                   source->punkVal != nullptr) {
            // An interface copy shares the object, holding one more reference.
            source->punkVal->AddRef();
        }
    }
    // The destination is cleared only after the copy has succeeded, so a failed copy leaves it
    // untouched.
    VariantClear(destination);
    *destination = copy;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    VARIANT scratch;
    // The referenced value is borrowed through `scratch`; VariantCopy then gives the result its
    // own string, array or reference.
    const VARIANT* value = Dereference(source, &scratch);
    if (value == nullptr)
        return DISP_E_BADVARTYPE;
    VARIANT copy;
    VariantInit(&copy);
    // The copy is built apart from the destination, so the destination may also be the source.
    if (HRESULT result = VariantCopy(&copy, value); FAILED(result))
        return result;
    VariantClear(destination);
    *destination = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE vt) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    VARIANT converted;
    // Depth 0 starts the count of value-property calls.
    HRESULT result = ChangeType(&converted, source, flags, vt, 0);
    if (FAILED(result))
        return result;
    // The whole conversion is read from the source into `converted` before the destination is
    // cleared, which is what lets the two be one variant.
    VariantClear(destination);
    *destination = converted;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANT* destination, const VARIANT* source, LCID, USHORT flags,
                            VARTYPE vt) {
    // The locale plays no part; the number parse only ever takes '.' as the decimal point.
    return VariantChangeType(destination, source, flags, vt);
}

namespace vsp::com {

Variant::Variant(std::u16string_view text) : Variant() {
    m_value.vt = VT_BSTR;
    // The variant owns the string and frees it through VariantClear.
    m_value.bstrVal = AllocString(text);
}

Variant::Variant(IDispatch* object) : Variant() {
    m_value.vt = VT_DISPATCH;
    m_value.pdispVal = object;
    // The new reference is the one VariantClear releases.
    if (object != nullptr)
        object->AddRef();
}

Variant Variant::Boolean(bool value) {
    Variant result;
    result.m_value.vt = VT_BOOL;
    result.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

Variant Variant::AdoptArray(SAFEARRAY* array, VARTYPE elementType) {
    Variant result;
    result.m_value.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    // The array is not copied; the variant frees it through SafeArrayDestroy.
    result.m_value.parray = array;
    return result;
}

Variant Variant::Missing() {
    Variant result;
    result.m_value.vt = VT_ERROR;
    result.m_value.scode = DISP_E_PARAMNOTFOUND;
    return result;
}

bool IsMissing(const VARIANT& value) {
    return value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND;
}

// A null pointer is ignored; the three strings are freed and every field zeroed, so the structure
// can be filled again.
void ClearExceptionInfo(EXCEPINFO* exception) {
    if (exception == nullptr)
        return;
    SysFreeString(exception->bstrSource);
    SysFreeString(exception->bstrDescription);
    SysFreeString(exception->bstrHelpFile);
    std::memset(exception, 0, sizeof(EXCEPINFO));
}

} // namespace vsp::com
