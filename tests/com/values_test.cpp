// Strings, variants and arrays of the automation layer.

#include "platform/base/text.h"
#include "platform/com/dispatch.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace vsp::test {
namespace {

using com::Bstr;
using com::Variant;

// A null BSTR reads as length 0 and views as empty. A string made with an explicit count keeps its
// embedded NUL, so three OLECHARs give SysStringLen 3 and SysStringByteLen 6, at two bytes each.
TEST(BstrTest, IsCountedAndANullStringReadsEmpty) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_TRUE(com::View(nullptr).empty());
    const OLECHAR withNul[] = {u'a', 0, u'b'};
    BSTR string = SysAllocStringLen(withNul, 3);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(SysStringLen(string), 3u);
    EXPECT_EQ(SysStringByteLen(string), 6u);
    EXPECT_EQ(string[3], 0); // terminated after its count
    EXPECT_EQ(com::View(string), std::u16string_view(withNul, 3));
    SysFreeString(string);
    EXPECT_EQ(Bstr::FromAnsi("Gr\xFC\xDF").View(), u"Grüß"); // the system code page
    // A count one past com::kMaximumStringLength is refused with a null result.
    EXPECT_EQ(SysAllocStringLen(nullptr, com::kMaximumStringLength + 1), nullptr);
}

// One row of the conversion table: converting source to target must return expected. value is
// compared only for rows expected to succeed, and is left as an empty Variant for failing rows.
struct ChangeCase {
    const char* name;
    Variant source;
    VARTYPE target;
    HRESULT expected;
    Variant value; // when it succeeds
};

// Builds a Variant of a numeric type the Variant constructors used here don't cover, writing only
// the union member that vt reads. llVal is zeroed first so that no stale bytes sit above a narrow
// member. For example, Number(VT_UI1, 13) holds bVal 13, and any type not listed is stored through
// lVal.
Variant Number(VARTYPE vt, long long value) {
    Variant v;
    v.Get()->vt = vt;
    v.Get()->llVal = 0;
    switch (vt) {
    case VT_UI1:
        v.Get()->bVal = static_cast<BYTE>(value);
        break;
    case VT_I2:
        v.Get()->iVal = static_cast<SHORT>(value);
        break;
    case VT_R8:
        v.Get()->dblVal = static_cast<double>(value);
        break;
    default:
        v.Get()->lVal = static_cast<LONG>(value);
        break;
    }
    return v;
}

Variant Real(double value) {
    Variant v;
    v.Get()->vt = VT_R8;
    v.Get()->dblVal = value;
    return v;
}

// Compares type first, then the union member that type uses. BSTRs compare by content through
// com::View, not by pointer. VT_BOOL shares iVal with VT_I2 because both are 16-bit, and any
// unlisted type is compared through lVal.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_BSTR:
        return com::View(a.bstrVal) == com::View(b.bstrVal);
    case VT_R8:
        return a.dblVal == b.dblVal;
    case VT_UI1:
        return a.bVal == b.bVal;
    case VT_I2:
    case VT_BOOL:
        return a.iVal == b.iVal;
    default:
        return a.lVal == b.lVal;
    }
}

TEST(VariantTest, ChangeTypeConvertsNumbersTextAndBooleans) {
    // The rows pin rounding: the text "2.5" becomes 2 and the real 3.5 becomes 4, so halves go to
    // the even neighbour. True becomes -1 both as a long and as text, and the nonzero 2 becomes
    // true. Empty converts to 0 or "", while a missing argument is a type mismatch.
    const ChangeCase cases[] = {
        {"text to long", Variant(u"4001"), VT_I4, S_OK, Variant(4001)},
        {"blanks and sign", Variant(u"  -7 "), VT_I4, S_OK, Variant(-7)},
        {"hexadecimal text", Variant(u"&H1F"), VT_I4, S_OK, Variant(31)},
        {"text with a fraction rounds to even", Variant(u"2.5"), VT_I4, S_OK, Variant(2)},
        {"3.5 rounds up", Real(3.5), VT_I4, S_OK, Variant(4)},
        {"not a number", Variant(u"4001x"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"empty text", Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"too big for a long", Variant(u"4294967296"), VT_I4, DISP_E_OVERFLOW, {}},
        {"byte range", Variant(256), VT_UI1, DISP_E_OVERFLOW, {}},
        {"negative byte", Variant(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        {"byte", Variant(13), VT_UI1, S_OK, Number(VT_UI1, 13)},
        {"long to text", Variant(-42), VT_BSTR, S_OK, Variant(u"-42")},
        {"real to text", Real(1.5), VT_BSTR, S_OK, Variant(u"1.5")},
        {"true text", Variant(u"True"), VT_BOOL, S_OK, Variant::Boolean(true)},
        {"false text", Variant(u"false"), VT_BOOL, S_OK, Variant::Boolean(false)},
        {"number to boolean", Variant(2), VT_BOOL, S_OK, Variant::Boolean(true)},
        {"boolean to long", Variant::Boolean(true), VT_I4, S_OK, Variant(-1)},
        {"boolean to text", Variant::Boolean(true), VT_BSTR, S_OK, Variant(u"-1")},
        {"empty to long", Variant(), VT_I4, S_OK, Variant(0)},
        {"empty to text", Variant(), VT_BSTR, S_OK, Variant(u"")},
        {"missing argument", Variant::Missing(), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"short", Number(VT_I2, -3), VT_I4, S_OK, Variant(-3)},
    };
    for (const ChangeCase& c : cases) {
        Variant out;
        // Flags 0 requests no special conversion options.
        HRESULT result = VariantChangeType(out.Receive(), c.source.Get(), 0, c.target);
        EXPECT_EQ(result, c.expected) << c.name;
        // A failing conversion must leave the output VT_EMPTY, never a partly written value.
        if (SUCCEEDED(c.expected))
            EXPECT_TRUE(SameValue(*out.Get(), *c.value.Get())) << c.name;
        else
            EXPECT_EQ(out.Get()->vt, VT_EMPTY) << c.name;
    }
}

// Signed 64-bit source for the range table; WideUnsigned exists so that values above the largest
// long long, such as 9223372036854775808, can be given as VT_UI8.
Variant Wide(long long value) {
    Variant v;
    v.Get()->vt = VT_I8;
    v.Get()->llVal = value;
    return v;
}

Variant WideUnsigned(unsigned long long value) {
    Variant v;
    v.Get()->vt = VT_UI8;
    v.Get()->ullVal = value;
    return v;
}

// Each integer type holds exactly its range: its lowest and highest numbers arrive and read back
// as the same text; one beyond either end overflows and leaves the result empty.
TEST(VariantTest, EachIntegerTypeHoldsExactlyItsRange) {
    // lowest and highest must convert in and read back as their text. belowLowest and aboveHighest
    // lie one step outside. For VT_I8 no signed 64-bit value lies outside, so a real -1e19 and the
    // unsigned 9223372036854775808 are used; for VT_UI8 the real 1.85e19 exceeds
    // 18446744073709551615.
    struct RangeCase {
        VARTYPE vt;
        Variant lowest;
        const char16_t* lowestText;
        Variant highest;
        const char16_t* highestText;
        Variant belowLowest;
        Variant aboveHighest;
    };
    const RangeCase cases[] = {
        {VT_I1, Wide(-128), u"-128", Wide(127), u"127", Wide(-129), Wide(128)},
        {VT_UI1, Wide(0), u"0", Wide(255), u"255", Wide(-1), Wide(256)},
        {VT_I2, Wide(-32768), u"-32768", Wide(32767), u"32767", Wide(-32769), Wide(32768)},
        {VT_UI2, Wide(0), u"0", Wide(65535), u"65535", Wide(-1), Wide(65536)},
        {VT_I4, Wide(-2147483648LL), u"-2147483648", Wide(2147483647), u"2147483647",
         Wide(-2147483649LL), Wide(2147483648LL)},
        {VT_INT, Wide(-2147483648LL), u"-2147483648", Wide(2147483647), u"2147483647",
         Wide(-2147483649LL), Wide(2147483648LL)},
        {VT_UI4, Wide(0), u"0", Wide(4294967295LL), u"4294967295", Wide(-1), Wide(4294967296LL)},
        {VT_UINT, Wide(0), u"0", Wide(4294967295LL), u"4294967295", Wide(-1),
         Wide(4294967296LL)},
        {VT_I8, Wide(std::numeric_limits<long long>::min()), u"-9223372036854775808",
         Wide(std::numeric_limits<long long>::max()), u"9223372036854775807", Real(-1e19),
         WideUnsigned(9223372036854775808ULL)},
        {VT_UI8, Wide(0), u"0", WideUnsigned(std::numeric_limits<unsigned long long>::max()),
         u"18446744073709551615", Wide(-1), Real(1.85e19)},
    };
    for (const RangeCase& c : cases) {
        // Each end goes into the target type, must hold exactly that vt, and then goes back out to
        // text. For example, VT_I2's lowest, -32768, must read back as "-32768".
        for (const auto& [source, text] :
             {std::pair{&c.lowest, c.lowestText}, std::pair{&c.highest, c.highestText}}) {
            Variant held;
            ASSERT_EQ(VariantChangeType(held.Receive(), source->Get(), 0, c.vt), S_OK)
                << c.vt << " " << Utf8(text);
            EXPECT_EQ(held.Get()->vt, c.vt);
            Variant read;
            ASSERT_EQ(VariantChangeType(read.Receive(), held.Get(), 0, VT_BSTR), S_OK);
            EXPECT_EQ(com::View(read.Get()->bstrVal), text) << c.vt;
        }
        // One step past either end, for example 128 for VT_I1, must give DISP_E_OVERFLOW and leave
        // held empty.
        for (const Variant* outside : {&c.belowLowest, &c.aboveHighest}) {
            Variant held;
            EXPECT_EQ(VariantChangeType(held.Receive(), outside->Get(), 0, c.vt), DISP_E_OVERFLOW)
                << c.vt;
            EXPECT_EQ(held.Get()->vt, VT_EMPTY) << c.vt;
        }
    }
}

TEST(VariantTest, ChangeTypeInPlaceAndThroughReferences) {
    Variant value(u"12");
    // Source and destination may be the same variant: the text "12" is replaced by the long 12.
    ASSERT_EQ(VariantChangeType(value.Get(), value.Get(), 0, VT_I4), S_OK);
    EXPECT_EQ(value.Get()->vt, VT_I4);
    EXPECT_EQ(value.Get()->lVal, 12);

    LONG target = 77;
    VARIANT reference;
    VariantInit(&reference);
    // With VT_BYREF the variant points at target instead of holding the number, so the conversion
    // reads 77 through plVal.
    reference.vt = VT_BYREF | VT_I4;
    reference.plVal = &target;
    Variant text;
    ASSERT_EQ(VariantChangeType(text.Receive(), &reference, 0, VT_BSTR), S_OK);
    EXPECT_EQ(com::View(text.Get()->bstrVal), u"77");
    Variant copy;
    // VariantCopyInd follows the reference and copies the value it points to, so the copy is plain
    // VT_I4 without VT_BYREF.
    ASSERT_EQ(VariantCopyInd(copy.Receive(), &reference), S_OK);
    EXPECT_EQ(copy.Get()->vt, VT_I4);
    EXPECT_EQ(copy.Get()->lVal, 77);
}

TEST(SafeArrayTest, ByteVectorsAndShapesToRefuse) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    ASSERT_NE(bytes, nullptr);
    BYTE* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 1, data[1] = 2, data[2] = 3;
    // While SafeArrayAccessData holds the array, destroying it is refused with
    // DISP_E_ARRAYISLOCKED. The matching SafeArrayUnaccessData must come first.
    EXPECT_EQ(SafeArrayDestroy(bytes), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(bytes), S_OK);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(bytes, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(bytes, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);
    // A vector has only dimension 1, so asking for dimension 2 gives DISP_E_BADINDEX.
    EXPECT_EQ(SafeArrayGetLBound(bytes, 2, &lower), DISP_E_BADINDEX);
    SAFEARRAY* copy = nullptr;
    // The copy is destroyed separately from bytes and holds its own data: element 2 reads 3.
    ASSERT_EQ(SafeArrayCopy(bytes, &copy), S_OK);
    LONG index = 2;
    BYTE element = 0;
    EXPECT_EQ(SafeArrayGetElement(copy, &index, &element), S_OK);
    EXPECT_EQ(element, 3);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);

    // Each SAFEARRAYBOUND is {element count, lower bound}. Dimension 2 therefore has 3 elements
    // starting at 1, giving an upper bound of 3.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
    SAFEARRAY* matrix = SafeArrayCreate(VT_UI1, 2, bounds);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(SafeArrayGetDim(matrix), 2u);
    EXPECT_EQ(SafeArrayGetUBound(matrix, 2, &upper), S_OK);
    EXPECT_EQ(upper, 3);
    SafeArrayDestroy(matrix);
    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_NE(longs, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(longs), 4u);
    SafeArrayDestroy(longs);
    // BSTR and VARIANT element vectors are refused with null, as is a byte vector one element over
    // kSafeArrayMaximumBytes.
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 2), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 2), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, kSafeArrayMaximumBytes + 1), nullptr);
}

} // namespace
} // namespace vsp::test
