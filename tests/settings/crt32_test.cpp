/*
 * Checks number and address parsing with 32-bit longs, and small CString and CObject classes,
 * against the results that each test expects. A parameter table drives crt32::strtol and
 * crt32::strtoul over the same text. Each case holds both results and one count of characters
 * consumed, since both parsers stop at the same place. PrintTo labels a case by its base and a
 * SafeLabel of its text. The other tests walk local tables or make plain sequences of calls.
 */
#include "platform/ui/mfc_core.h"
#include "platform/win32/crt32.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>

namespace vsp::test {
namespace {

// One input holds the expected signed and unsigned results; consumed applies to both calls.
struct NumberCase {
    const char* text;
    int base;
    LONG signedValue;
    ULONG unsignedValue;
    int consumed; // characters read; 0 when no digit was
};

// Builds the printable label for a case, such as "base10_" followed by the SafeLabel form of the
// text.
void PrintTo(const NumberCase& c, std::ostream* out) {
    *out << "base" << c.base << '_' << SafeLabel(c.text);
}

class Crt32NumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Crt32NumberTest, ReadsAs32BitWindows) {
    const NumberCase& c = GetParam();
    char* end = nullptr;
    EXPECT_EQ(crt32::strtol(c.text, &end, c.base), c.signedValue) << c.text;
    // end is set by each call, so both calls must consume the same number of characters.
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
    EXPECT_EQ(crt32::strtoul(c.text, &end, c.base), c.unsignedValue) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
}

// Examples: "4294967296" is out of range for both, so strtol clamps to 2147483647 and strtoul to
// 0xFFFFFFFF, with all 10 characters read. "  -1x" skips the spaces and stops at x after 4
// characters; strtoul negates 1 to 0xFFFFFFFF. "-2147483649" clamps to INT32_MIN, while strtoul
// wraps to 2147483647. "0x" has no digit, so nothing is consumed. "017" with base 0 is octal 15.
// "zz" with base 36 is 35*36+35 = 1295.
INSTANTIATE_TEST_SUITE_P(
    Table, Crt32NumberTest,
    ::testing::Values(NumberCase{"42", 10, 42, 42, 2}, NumberCase{"  -1x", 10, -1, 0xFFFFFFFF, 4},
                      NumberCase{"+7", 10, 7, 7, 2},
                      NumberCase{"4294967296", 10, 2147483647, 0xFFFFFFFF, 10},
                      NumberCase{"2147483648", 10, 2147483647, 2147483648u, 10},
                      NumberCase{"-2147483648", 10, INT32_MIN, 2147483648u, 11},
                      NumberCase{"-2147483649", 10, INT32_MIN, 2147483647u, 11},
                      NumberCase{"0x1F", 16, 31, 31, 4}, NumberCase{"0x", 16, 0, 0, 0},
                      NumberCase{"017", 0, 15, 15, 3}, NumberCase{"0x10", 0, 16, 16, 4},
                      NumberCase{"101", 2, 5, 5, 3}, NumberCase{"", 10, 0, 0, 0},
                      NumberCase{"-", 10, 0, 0, 0}, NumberCase{"zz", 36, 1295, 1295, 2}),
    vsp::test::PrintedName());

TEST(Crt32, AtolClampsTo32Bits) {
    // atol clamps like strtol, and a null pointer gives 0.
    EXPECT_EQ(crt32::atol("4294967297"), 2147483647);
    EXPECT_EQ(crt32::atol(" -12abc"), -12);
    EXPECT_EQ(crt32::atol("abc"), 0);
    EXPECT_EQ(crt32::atol(nullptr), 0);
}

TEST(Crt32, InetAddrForms) {
    // In "10.1" the last part fills the low 24 bits, and in "1.2.3" the low 16. Leading 0 means
    // octal, so "08" is rejected. Text after a space is ignored, but a trailing dot or letter, a
    // leading space, an empty part or a part over 255 fails.
    struct {
        const char* text;
        ULONG hostOrder;
        bool valid;
    } cases[] = {
        {"192.168.0.1", 0xC0A80001, true},
        {"10.1", 0x0A000001, true},
        {"1.2.3", 0x01020003, true},
        {"0x7f.1", 0x7F000001, true},
        {"010.0.0.1", 0x08000001, true},
        {"3232235521", 0xC0A80001, true},
        {"1.2.3.4 rest", 0x01020304, true},
        {"255.255.255.255", 0xFFFFFFFF, true},
        {"", 0, false},
        {" 1.2.3.4", 0, false},
        {"1.2.3.4.", 0, false},
        {"256.1.1.1", 0, false},
        {"08.1.1.1", 0, false},
        {"1..2", 0, false},
        {"1.2.3.4x", 0, false},
        {"0x.1.1.1", 0, false},
    };
    for (const auto& c : cases) {
        ULONG address = 0;
        EXPECT_EQ(crt32::ParseInetAddress(c.text, &address), c.valid) << c.text;
        if (c.valid) {
            // ParseInetAddress yields network byte order, so it is swapped before comparing with
            // the host-order value.
            EXPECT_EQ(crt32::SwapByteOrder(address), c.hostOrder) << c.text;
            EXPECT_EQ(crt32::inet_addr(c.text), address) << c.text;
        } else {
            EXPECT_EQ(crt32::inet_addr(c.text), crt32::kInetAddressNone) << c.text;
        }
    }
    // inet_ntoa takes a network-order address.
    EXPECT_STREQ(crt32::inet_ntoa(crt32::SwapByteOrder(0xC0A80001)), "192.168.0.1");
}

TEST(CString, MfcMembers) {
    CString text("  Hello, World  ");
    text.TrimLeft();
    text.TrimRight();
    EXPECT_STREQ(text, "Hello, World");
    EXPECT_EQ(text.GetLength(), 12);
    EXPECT_STREQ(text.Mid(7), "World");
    EXPECT_STREQ(text.Mid(7, 100), "World");
    // A negative start counts as 0, so two characters from the start give "He". A negative count
    // on Left gives an empty string.
    EXPECT_STREQ(text.Mid(-3, 2), "He");
    EXPECT_STREQ(text.Left(5), "Hello");
    EXPECT_STREQ(text.Right(5), "World");
    EXPECT_STREQ(text.Left(-1), "");
    EXPECT_EQ(text.Find(','), 5);
    EXPECT_EQ(text.Find("World"), 7);
    // The search starts at index 5 and finds the 'o' of "World" at 8, which is also the last 'o'.
    EXPECT_EQ(text.Find('o', 5), 8);
    EXPECT_EQ(text.Find('z'), -1);
    EXPECT_EQ(text.ReverseFind('o'), 8);
    text.MakeUpper();
    EXPECT_STREQ(text, "HELLO, WORLD");
    EXPECT_EQ(text.CompareNoCase("hello, world"), 0);
    EXPECT_NE(text.Compare("hello, world"), 0);

    CString formatted;
    formatted.Format("%s=%d (%04x)", "n", -5, 255u);
    EXPECT_STREQ(formatted, "n=-5 (00ff)");
    EXPECT_STREQ(CString("a") + "b" + CString("c") + 'd', "abcd");
    EXPECT_TRUE(CString(nullptr).IsEmpty());
    EXPECT_TRUE(CString("x") == "x");

    CString buffer;
    // GetBuffer(16) leaves room for a terminator past the 16 characters, which is why 17 is
    // passed. ReleaseBuffer takes the length from the written terminator, giving 7.
    std::snprintf(buffer.GetBuffer(16), 17, "%s", "written");
    buffer.ReleaseBuffer();
    EXPECT_STREQ(buffer, "written");
    EXPECT_EQ(buffer.GetLength(), 7);
}

TEST(CObject, RuntimeClassesChain) {
    CException exception;
    EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_STREQ(exception.GetRuntimeClass()->m_lpszClassName, "CException");
    char message[8] = "x";
    // GetErrorMessage on a plain CException returns FALSE and leaves an empty message.
    EXPECT_FALSE(exception.GetErrorMessage(message, sizeof message));
    EXPECT_STREQ(message, "");
}

} // namespace
} // namespace vsp::test
