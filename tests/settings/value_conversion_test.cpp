/*
 * Checks the conversions between settings values and their text, integer and hexadecimal forms.
 * Each table case parses a text under one CfgType and prints the result back, and a failed parse
 * must leave the value as it was. The base of a number comes from its last character or from
 * CFG_HEX, reading stops at the first character that is not a digit, and the 32-bit result is
 * truncated to the type's width. The plain tests cover printing by signedness, address byte order,
 * exact round trips of doubles through text, integer conversion, hexadecimal text for byte
 * buffers, and copying of CByteBuffer.
 */
#include "applet/common/value_conversion.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace vsp::test {
namespace {

struct TextCase {
    CfgType type;
    const char* text;
    const char* printed; // the value's text after parsing; null: the parse fails
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << std::hex << c.type << '_' << SafeLabel(c.text);
}

class ValueFromTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueFromTextTest, ParsesOrFailsLeavingTheValue) {
    const TextCase& c = GetParam();
    AnyValue value;
    // A sentinel that every failed parse must leave alone.
    value.number = 0x2A;
    value.text = "unchanged";
    CString before;
    // before is printed through the same code as the result, so a failed parse must print
    // identically.
    ValueToText(value.For(c.type), &before, c.type);

    BOOL ok = ValueFromText(c.text, value.For(c.type), c.type);
    CString printed;
    ValueToText(value.For(c.type), &printed, c.type);
    if (c.printed == nullptr) {
        EXPECT_FALSE(ok) << c.text;
        EXPECT_STREQ(printed, before) << c.text;
    } else {
        EXPECT_TRUE(ok) << c.text;
        EXPECT_STREQ(printed, c.printed) << c.text;
    }
}

// Examples: "ffh" is hexadecimal 255, "101b" is binary 5, and "12b" gives 1 because '2' is not a
// binary digit. "0x10" reads as decimal and stops at 'x', giving 0. "-10h" gives -16. Truncation:
// a BYTE of 300 keeps 300 - 256 = 44, and a SHORT of -32769, which is 0xFFFF7FFF, keeps 0x7FFF =
// 32767. With CFG_HEX, "101b" reads as hexadecimal, and a SHORT 0xAAAA prints sign-widened as
// "ffffaaaa".
INSTANTIATE_TEST_SUITE_P(
    Numbers, ValueFromTextTest,
    ::testing::Values(
        // The base comes from the last character.
        TextCase{CFG_INT, "ffh", "255"}, TextCase{CFG_INT, "FFH", "255"},
        TextCase{CFG_INT, "101b", "5"}, TextCase{CFG_INT, "12", "12"},
        TextCase{CFG_INT, "-7", "-7"}, TextCase{CFG_INT, "-10h", "-16"},
        // Reading stops at the first character that is no digit of the base: the suffix
        // letter ends the number, and so does anything after it. Only a text without a digit
        // fails.
        TextCase{CFG_INT, "12b", "1"}, TextCase{CFG_INT, "5x", "5"},
        TextCase{CFG_INT, "42abc", "42"}, TextCase{CFG_INT, "1 2", "1"},
        TextCase{CFG_INT, "0x10", "0"}, TextCase{CFG_BYTE, "7 ms", "7"},
        TextCase{CFG_UINT, "19200 baud", "19200"}, TextCase{CFG_INT, " 42 ", "42"},
        TextCase{CFG_INT, "abc", nullptr}, TextCase{CFG_INT, "", nullptr},
        TextCase{CFG_INT, "   ", nullptr}, TextCase{CFG_INT, "h", nullptr},
        TextCase{CFG_INT, "-x", nullptr}, TextCase{CFG_DWORD, "b", nullptr},
        // The last character chooses the base: after a suffix, a blank makes it base 10.
        TextCase{CFG_INT, "12h ", "12"}, TextCase{CFG_INT, "101b\t", "101"},
        TextCase{CFG_INT, "ffh ", nullptr}, TextCase{CFG_DWORD | CFG_HEX, "10h ", "10"},
        TextCase{CFG_INT, "12h x", "12"},
        // Windows' 32-bit reading, then truncation to the width.
        TextCase{CFG_DWORD, "-1", "4294967295"}, TextCase{CFG_BYTE, "300", "44"},
        TextCase{CFG_INT, "99999999999", "2147483647"},
        TextCase{CFG_INT, "-99999999999", "-2147483648"},
        TextCase{CFG_DWORD, "99999999999", "4294967295"}, TextCase{CFG_CHAR, "255", "-1"},
        TextCase{CFG_WORD, "65537", "1"}, TextCase{CFG_SHORT, "-32769", "32767"},
        TextCase{CFG_DWORD | CFG_HEX, "ff", "ff"}, TextCase{CFG_DWORD | CFG_HEX, "101b", "101b"},
        TextCase{CFG_DWORD | CFG_HEX, "10h", "10"}, TextCase{CFG_DWORD | CFG_HEX, "1g", "1"},
        TextCase{CFG_INT | CFG_HEX, "ffffffff", "ffffffff"},
        TextCase{CFG_SHORT | CFG_HEX, "ffffaaaa", "ffffaaaa"}, TextCase{CFG_GROUP, "1", nullptr},
        TextCase{CFG_UINT, "7", "7"}),
    vsp::test::PrintedName());

// "1.2.3" has three parts, and the last one fills the low 16 bits, so 3 lands in the fourth octet.
// A part above 255, a fifth part or trailing text fails.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ValueFromTextTest,
    ::testing::Values(TextCase{CFG_DWORD | CFG_IPADDR, "192.168.0.1", "192.168.0.1"},
                      TextCase{CFG_DWORD | CFG_IPADDR, " 10.0.0.1 ", "10.0.0.1"},
                      TextCase{CFG_DWORD | CFG_IPADDR, "255.255.255.255", "255.255.255.255"},
                      TextCase{CFG_DWORD | CFG_IPADDR, "1.2.3", "1.2.0.3"},
                      TextCase{CFG_DWORD | CFG_IPADDR, "1.2.3.256", nullptr},
                      TextCase{CFG_DWORD | CFG_IPADDR, "1.2.3.4 x", nullptr},
                      TextCase{CFG_DWORD | CFG_IPADDR, "1.2.3.4.5", nullptr},
                      TextCase{CFG_DWORD | CFG_IPADDR, "abc", nullptr},
                      TextCase{CFG_DWORD | CFG_IPADDR, "", nullptr},
                      TextCase{CFG_DWORD | CFG_IPADDR | CFG_NETORDER, "1.2.3.4", "1.2.3.4"}),
    vsp::test::PrintedName());

// Plain printing uses six decimals, yet "0.1234567" keeps all its digits, so the printed text can
// read back as the same value. The leading number is read and anything after it ignored: "0x1p3"
// gives 0. NaN, infinity and values out of the type's range fail, as "1e39" does for a float.
INSTANTIATE_TEST_SUITE_P(
    Floating, ValueFromTextTest,
    ::testing::Values(TextCase{CFG_FLOAT, "2.5", "2.500000"},
                      TextCase{CFG_DOUBLE, " -1.25e2 ", "-125.000000"},
                      TextCase{CFG_DOUBLE | CFG_EXPONENT, "1500", "1.500000e+03"},
                      TextCase{CFG_DOUBLE, "0.1", "0.100000"},
                      TextCase{CFG_DOUBLE, "0.1234567", "0.1234567"},
                      // The number at the start is read, whatever follows it.
                      TextCase{CFG_DOUBLE, "1.5x", "1.500000"},
                      TextCase{CFG_DOUBLE, "2e", "2.000000"},
                      TextCase{CFG_FLOAT, "-.5 V", "-0.500000"},
                      TextCase{CFG_DOUBLE, "0x1p3", "0.000000"},
                      TextCase{CFG_DOUBLE, "nan", nullptr}, TextCase{CFG_DOUBLE, "inf", nullptr},
                      TextCase{CFG_DOUBLE, "1e999", nullptr}, TextCase{CFG_FLOAT, "1e39", nullptr},
                      TextCase{CFG_DOUBLE, ".", nullptr}, TextCase{CFG_DOUBLE, "x1", nullptr}),
    vsp::test::PrintedName());

// The hexadecimal text of a buffer drops an odd last digit, so "0a1" gives the single byte 0a. "x"
// succeeds with an empty buffer, while "zz" fails.
INSTANTIATE_TEST_SUITE_P(Texts, ValueFromTextTest,
                         ::testing::Values(TextCase{CFG_STRING, " any text ", " any text "},
                                           TextCase{CFG_BINARY, "0a1", "0a"},
                                           TextCase{CFG_BINARY, "00AB", "00ab"},
                                           TextCase{CFG_BINARY, " a", "0a"},
                                           TextCase{CFG_BINARY, "x", ""},
                                           TextCase{CFG_BINARY, "zz", nullptr}),
                         vsp::test::PrintedName());

// The same byte 0xFF prints as 255 under CFG_BYTE and as -1 under CFG_CHAR. Hexadecimal printing
// widens with the sign, so 0x80 as a CHAR prints "ffffff80". A group has no text, and the output
// is left as it was.
TEST(ValueToText, WidensByTheCodesSignedness) {
    BYTE byte = 0xFF;
    std::int8_t character = static_cast<std::int8_t>(0x80);
    CString text;
    ValueToText(&byte, &text, CFG_BYTE);
    EXPECT_STREQ(text, "255");
    ValueToText(&byte, &text, CFG_CHAR);
    EXPECT_STREQ(text, "-1");
    ValueToText(&character, &text, CFG_CHAR);
    EXPECT_STREQ(text, "-128");
    ValueToText(&character, &text, CFG_CHAR | CFG_HEX);
    EXPECT_STREQ(text, "ffffff80");
    text = "kept";
    ValueToText(&byte, &text, CFG_GROUP);
    EXPECT_STREQ(text, "kept");
}

// Without CFG_NETORDER the first octet sits in the most significant byte. With it, the octets
// follow the order in memory, and parsing without the flag gives the host order back.
TEST(ValueToText, AddressInHostAndNetworkOrder) {
    DWORD host = 0xC0A80001; // 192.168.0.1, first octet most significant
    CString text;
    ValueToText(&host, &text, CFG_DWORD | CFG_IPADDR);
    EXPECT_STREQ(text, "192.168.0.1");
    const BYTE octets[4] = {192, 168, 0, 1};
    DWORD network;
    std::memcpy(&network, octets, sizeof network);
    ValueToText(&network, &text, CFG_DWORD | CFG_IPADDR | CFG_NETORDER);
    EXPECT_STREQ(text, "192.168.0.1");
    DWORD read = 0;
    ASSERT_TRUE(ValueFromText("192.168.0.1", &read, CFG_DWORD | CFG_IPADDR));
    EXPECT_EQ(read, host);
}

TEST(ValueToText, DoubleKeepsItsPrecisionThroughText) {
    // Each value must read back bit for bit from its own text, both in plain form and with
    // CFG_EXPONENT, even at 1e300 and -2.5e-300.
    for (double value : {0.1, 1.0 / 3.0, 1e-9, 123456.789012345, -2.5e-300, 1e300}) {
        for (CfgType type : {CFG_DOUBLE, CFG_DOUBLE | CFG_EXPONENT}) {
            CString text;
            ValueToText(&value, &text, type);
            double read = 0;
            ASSERT_TRUE(ValueFromText(text, &read, type)) << text;
            EXPECT_EQ(read, value) << text;
        }
    }
    float single = 0.1f;
    CString text;
    ValueToText(&single, &text, CFG_FLOAT);
    EXPECT_STREQ(text, "0.100000");
}

TEST(ValueIntegers, ConvertByType) {
    float single = 2.9f;
    int out = 0;
    // Floating values are truncated toward zero: 2.9 gives 2 and -2.9 gives -2. A double far
    // beyond the int range comes out as INT32_MIN.
    ValueToInt(&single, &out, CFG_FLOAT);
    EXPECT_EQ(out, 2);
    single = -2.9f;
    ValueToInt(&single, &out, CFG_FLOAT);
    EXPECT_EQ(out, -2);
    double huge = 1e20;
    ValueToInt(&huge, &out, CFG_DOUBLE);
    EXPECT_EQ(out, INT32_MIN);

    BYTE byte = 0;
    ValueFromInt(511, &byte, CFG_BYTE);
    EXPECT_EQ(byte, 255);
    // The same stored byte 255 converts to -1 as a CHAR and to 255 as a BYTE.
    ValueToInt(&byte, &out, CFG_CHAR);
    EXPECT_EQ(out, -1);
    ValueToInt(&byte, &out, CFG_BYTE);
    EXPECT_EQ(out, 255);
    double floating = 0;
    ValueFromInt(-3, &floating, CFG_DOUBLE);
    EXPECT_EQ(floating, -3.0);

    out = 99;
    CString text("x");
    // A string has no integer form, and out keeps its 99.
    ValueToInt(&text, &out, CFG_STRING);
    EXPECT_EQ(out, 99);
}

TEST(HexText, BinaryRoundTrip) {
    const BYTE bytes[] = {0x00, 0xAB};
    CByteBuffer buffer(bytes, sizeof bytes);
    CString text;
    BinaryToHexText(buffer, &text);
    EXPECT_STREQ(text, "00ab");
    CByteBuffer empty;
    BinaryToHexText(empty, &text);
    EXPECT_STREQ(text, "");

    CByteBuffer read(bytes, 1);
    // An empty text empties a buffer that held data and leaves its pointer null.
    ASSERT_TRUE(HexTextToBinary("", &read));
    EXPECT_EQ(read.Length(), 0u);
    EXPECT_EQ(read.Data(), nullptr);
    ASSERT_TRUE(HexTextToBinary("00ab", &read));
    EXPECT_EQ(read, buffer);
}

TEST(ByteBuffer, OwnsACopy) {
    const BYTE bytes[] = {1, 2, 3};
    CByteBuffer first(bytes, 3);
    CByteBuffer second = first;
    // A copy has its own bytes at another address, yet compares equal.
    EXPECT_NE(first.Data(), second.Data());
    EXPECT_EQ(first, second);
    // A null source with a nonzero length leaves the buffer empty with a null pointer.
    second.Assign(nullptr, 5);
    EXPECT_TRUE(second.IsEmpty());
    EXPECT_EQ(second.Data(), nullptr);
    // Moving takes the bytes and leaves the source with length 0.
    CByteBuffer moved = std::move(first);
    EXPECT_EQ(moved.Length(), 3u);
    EXPECT_EQ(first.Length(), 0u);
}

} // namespace
} // namespace vsp::test
