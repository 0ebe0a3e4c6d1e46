// Wide-text routines, case mapping, counted strings, integers and GUIDs as text, and the
// encodings between UTF-8, UTF-16 and Windows-1252.

#include "platform/kernel/pool.h"
#include "platform/kernel/rtl.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace vsp::test {
namespace {

class RtlStringTest : public MachineTest {};

const ULONG kStringTag = MakePoolTag('S', 't', 'r', 'g');

// A counted string over a fixed buffer of `capacity` bytes.
struct Buffer {
    // Filled with '#' before the copy so that a test sees exactly where writing stopped. The 64
    // characters bound any capacity given, and capacity is in bytes.
    WCHAR text[64] = {};
    UNICODE_STRING string{0, 0, text};
    explicit Buffer(USHORT capacity, const char16_t* initial = u"") {
        string.MaximumLength = capacity;
        std::fill(std::begin(text), std::end(text), u'#');
        UNICODE_STRING source;
        RtlInitUnicodeString(&source, initial);
        // Copies what fits in MaximumLength and adds a terminator only when room for one more
        // character is left, as the fits and cut cases show.
        RtlCopyUnicodeString(&string, &source);
    }
    std::u16string Text() const { return ToU16(&string); }
};

TEST(WideTextTest, CopyCompareAndSearch) {
    EXPECT_EQ(wcslen(u"abc"), 3u);
    EXPECT_EQ(wcsnlen(u"abcdef", 4), 4u);
    WCHAR padded[6];
    std::fill(padded, padded + 6, u'#');
    wcsncpy(padded, u"ab", 5);
    // wcsncpy pads with zeros up to its count of 5 and leaves the sixth character alone.
    EXPECT_EQ(std::u16string(padded, 6), std::u16string(u"ab\0\0\0#", 6));
    WCHAR joined[16];
    wcscpy(joined, u"port");
    wcscat(joined, u"42");
    EXPECT_EQ(std::u16string(joined), u"port42");

    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int sensitive;   // sign of wcscmp
        int insensitive; // sign of _wcsicmp
    };
    // Sensitive order is by code unit: 'A' (0x41) is below 'a' (0x61) and U+00C9 is below U+00E9.
    // '_' (0x5F) is above 'A' but below 'a', and 'a' is what the case-insensitive comparison sees.
    const Case cases[] = {
        {u"abc", u"abc", 0, 0},
        {u"abc", u"abd", -1, -1},
        {u"ABC", u"abc", -1, 0},
        {u"ab", u"abc", -1, -1},
        {u"\u00C9T\u00C9", u"\u00E9t\u00E9", -1, 0},
        {u"_", u"A", 1, -1}, // lower-case comparison puts '_' before the letters
    };
    auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(wcscmp(c.a, c.b)), c.sensitive) << Utf8(c.a) << " " << Utf8(c.b);
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.insensitive) << Utf8(c.a) << " " << Utf8(c.b);
    }
    EXPECT_EQ(_wcsnicmp(u"COM1x", u"com1y", 4), 0);
    EXPECT_EQ(wcsncmp(u"COM1x", u"COM1y", 4), 0);

    const WCHAR* text = u"\\Device\\VavADA0";
    // Offsets in the 15-character path: 'V' first appears at 8, the terminator is at 15, the last
    // backslash at 7 and "ADA" at 11. An empty needle matches at the start, and the search is
    // case-sensitive.
    EXPECT_EQ(wcschr(text, u'V'), text + 8);
    EXPECT_EQ(wcschr(text, 0), text + 15);
    EXPECT_EQ(wcsrchr(text, u'\\'), text + 7);
    EXPECT_EQ(wcsstr(text, u"ADA"), text + 11);
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(wcsstr(text, u"ada"), nullptr);
}

TEST(WideTextTest, CaseMappingCoversTheCommonScriptsAndKeepsAsciiApart) {
    struct Pair {
        WCHAR lower;
        WCHAR upper;
    };
    const Pair pairs[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E9', u'\u00C9'},
        {u'\u00FE', u'\u00DE'}, {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'},
        {u'\u013A', u'\u0139'}, {u'\u017E', u'\u017D'}, {u'\u03C9', u'\u03A9'},
        {u'\u044F', u'\u042F'}, {u'\u0451', u'\u0401'}, {u'\uFF5A', u'\uFF3A'},
    };
    for (Pair p : pairs) {
        EXPECT_EQ(RtlUpcaseUnicodeChar(p.lower), p.upper) << static_cast<int>(p.lower);
        EXPECT_EQ(RtlDowncaseUnicodeChar(p.upper), p.lower) << static_cast<int>(p.upper);
    }
    // Each of these maps to itself both ways: digits and signs, and letters (dotless i, long s,
    // final sigma, sharp s) whose usual partner is ASCII, is shared with another letter, or is
    // more than one character.
    for (WCHAR same :
         {u'1', u'_', u'\u00F7', u'\u00D7', u'\u0131', u'\u017F', u'\u03C2', u'\u00DF'}) {
        EXPECT_EQ(RtlUpcaseUnicodeChar(same), same) << static_cast<int>(same);
        EXPECT_EQ(RtlDowncaseUnicodeChar(same), same) << static_cast<int>(same);
    }
    WCHAR text[] = u"Com\u00E91";
    // Both work in place and return their argument, so the lower-casing acts on the already
    // upper-cased text.
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"COM\u00C91");
    EXPECT_EQ(std::u16string(_wcslwr(text)), u"com\u00E91");
    EXPECT_EQ(ToUpper(u"abc\u00FF"), u"ABC\u0178");
    EXPECT_TRUE(EqualsIgnoringCase(u"\\DosDevices\\com1", u"\\dosdevices\\COM1"));
    EXPECT_FALSE(EqualsIgnoringCase(u"com1", u"com10"));
    // Dotless i maps to itself, so it never matches ASCII i.
    EXPECT_FALSE(EqualsIgnoringCase(u"\u0131", u"i"));
}

TEST(CountedStringTest, InitCopyAndAppend) {
    UNICODE_STRING string;
    RtlInitUnicodeString(&string, nullptr);
    EXPECT_EQ(string.Length, 0);
    EXPECT_EQ(string.MaximumLength, 0);
    EXPECT_EQ(string.Buffer, nullptr);
    RtlInitUnicodeString(&string, u"COM3");
    // Length counts bytes without the terminator, 4 × 2 = 8, and MaximumLength adds the
    // terminator's 2 bytes.
    EXPECT_EQ(string.Length, 8);
    EXPECT_EQ(string.MaximumLength, 10);
    // Too long for the 16-bit fields: cut, not wrapped.
    std::u16string huge(40000, u'x');
    RtlInitUnicodeString(&string, huge.c_str());
    // 40000 characters are 80000 bytes. Length is held at 0xFFFC so that the terminator still fits
    // under the 16-bit limit at a MaximumLength of 0xFFFE.
    EXPECT_EQ(string.Length, 0xFFFC);
    EXPECT_EQ(string.MaximumLength, 0xFFFE);

    // 16 bytes hold eight characters, so six plus the terminator fit. With 8 bytes only four
    // characters fit.
    Buffer fits(16, u"abcdef");
    EXPECT_EQ(fits.Text(), u"abcdef");
    EXPECT_EQ(fits.text[6], 0); // room for the terminator
    Buffer cut(8, u"abcdef");
    EXPECT_EQ(cut.Text(), u"abcd");
    EXPECT_EQ(cut.text[4], u'#'); // no room: nothing written past the buffer

    // 12 bytes hold six characters. "ab" plus "cde" is 10 bytes with room for a terminator. "fg"
    // would need 14 bytes and is refused whole, and "f" fills the 12 bytes exactly.
    Buffer target(12, u"ab");
    EXPECT_EQ(RtlAppendUnicodeToString(&target.string, u"cde"), STATUS_SUCCESS);
    EXPECT_EQ(target.Text(), u"abcde");
    EXPECT_EQ(target.text[5], 0);
    // All or nothing.
    EXPECT_EQ(RtlAppendUnicodeToString(&target.string, u"fg"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(target.Text(), u"abcde");
    UNICODE_STRING one;
    RtlInitUnicodeString(&one, u"f");
    EXPECT_EQ(RtlAppendUnicodeStringToString(&target.string, &one), STATUS_SUCCESS);
    EXPECT_EQ(target.Text(), u"abcdef");
    EXPECT_EQ(target.text[6], u'#'); // exactly full: no terminator
}

TEST(CountedStringTest, CompareEqualAndPrefix) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        BOOLEAN caseInsensitive;
        int sign;
    };
    // Case-sensitive, "abc" sorts after "ABC" because lower-case letters have higher codes. A
    // prefix sorts before the longer string.
    const Case cases[] = {
        {u"abc", u"abc", FALSE, 0}, {u"abc", u"ABC", FALSE, 1}, {u"abc", u"ABC", TRUE, 0},
        {u"ab", u"abc", TRUE, -1},  {u"abd", u"abc", TRUE, 1},  {u"", u"", FALSE, 0},
    };
    for (const Case& c : cases) {
        UNICODE_STRING a, b;
        RtlInitUnicodeString(&a, c.a);
        RtlInitUnicodeString(&b, c.b);
        LONG result = RtlCompareUnicodeString(&a, &b, c.caseInsensitive);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << Utf8(c.a) << " " << Utf8(c.b);
        EXPECT_EQ(RtlEqualUnicodeString(&a, &b, c.caseInsensitive), c.sign == 0);
    }
    UNICODE_STRING prefix, text;
    RtlInitUnicodeString(&prefix, u"\\REGISTRY\\Machine");
    RtlInitUnicodeString(&text, u"\\Registry\\Machine\\System");
    // Prefix tests ignore case only when asked, and a longer string is never a prefix of a shorter
    // one.
    EXPECT_TRUE(RtlPrefixUnicodeString(&prefix, &text, TRUE));
    EXPECT_FALSE(RtlPrefixUnicodeString(&prefix, &text, FALSE));
    EXPECT_FALSE(RtlPrefixUnicodeString(&text, &prefix, TRUE));
}

TEST_F(RtlStringTest, AnsiConversionsAllocateFromPoolAndUseWindows1252) {
    ANSI_STRING ansi;
    // Byte 0x80 is the euro sign in Windows-1252 and 0xE9 is e acute, and both come back
    // unchanged.
    RtlInitAnsiString(&ansi, "\x80 caf\xE9");
    UNICODE_STRING unicode;
    // With TRUE the buffer comes from pool under kStringTag and gets a terminator after Length.
    // RtlFreeUnicodeString returns the block and clears Buffer.
    ASSERT_EQ(RtlAnsiStringToUnicodeString(&unicode, &ansi, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(ToU16(&unicode), u"\u20AC caf\u00E9");
    EXPECT_EQ(unicode.Buffer[unicode.Length / 2], 0);
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(kStringTag), 1u);

    ANSI_STRING back;
    ASSERT_EQ(RtlUnicodeStringToAnsiString(&back, &unicode, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(std::string(back.Buffer, back.Length), "\x80 caf\xE9");
    RtlFreeAnsiString(&back);
    RtlFreeUnicodeString(&unicode);
    EXPECT_EQ(unicode.Buffer, nullptr);
    EXPECT_EQ(TheMachine().GetPool().LiveBlocks(kStringTag), 0u);
}

TEST_F(RtlStringTest, AnsiConversionsIntoSmallBuffers) {
    ANSI_STRING ansi;
    RtlInitAnsiString(&ansi, "abcd");
    // Four characters need 8 bytes plus 2 for the terminator, 10 in all. On overflow the target
    // keeps its text.
    Buffer small(8, u"xy"); // four characters without the terminator do not fit
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&small.string, &ansi, FALSE), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(small.Text(), u"xy"); // untouched
    Buffer enough(10);
    EXPECT_EQ(RtlAnsiStringToUnicodeString(&enough.string, &ansi, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(enough.Text(), u"abcd");

    // Towards ANSI the platform converts what fits and reports the overflow.
    UNICODE_STRING unicode;
    RtlInitUnicodeString(&unicode, u"abc\u4E2Ddef");
    char text[5] = "####";
    ANSI_STRING narrow{0, sizeof text, text};
    // The unmappable U+4E2D becomes '?'. The 5-byte buffer takes the first four characters, Length
    // is 4, and the rest is reported as overflow.
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&narrow, &unicode, FALSE), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(text), "abc?");
    EXPECT_EQ(narrow.Length, 4);
}

TEST_F(RtlStringTest, UpcaseString) {
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"com\u00E9");
    UNICODE_STRING upper;
    ASSERT_EQ(RtlUpcaseUnicodeString(&upper, &source, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(ToU16(&upper), u"COM\u00C9");
    RtlFreeUnicodeString(&upper);
    Buffer small(4);
    // A 4-byte target holds two characters, too few for the four in the source.
    EXPECT_EQ(RtlUpcaseUnicodeString(&small.string, &source, FALSE), STATUS_BUFFER_OVERFLOW);
}

TEST(CountedStringTest, IntegersToText) {
    struct Case {
        ULONG value;
        ULONG base;
        NTSTATUS status;
        const char16_t* text;
    };
    // Base 0 prints decimal, and base 3 is refused. 123456 in a 12-byte buffer needs 12 bytes of
    // digits plus 2 for the terminator, hence the overflow.
    const Case cases[] = {
        {255, 16, STATUS_SUCCESS, u"FF"},
        {255, 2, STATUS_SUCCESS, u"11111111"},
        {0, 10, STATUS_SUCCESS, u"0"},
        {8, 8, STATUS_SUCCESS, u"10"},
        {4294967295u, 0, STATUS_SUCCESS, u"4294967295"},
        {5, 3, STATUS_INVALID_PARAMETER, u""},
        {123456, 10, STATUS_BUFFER_OVERFLOW, u""}, // six digits and a terminator in 12 bytes
    };
    for (const Case& c : cases) {
        Buffer buffer(c.value == 123456 ? 12 : 64);
        EXPECT_EQ(RtlIntegerToUnicodeString(c.value, c.base, &buffer.string), c.status) << c.value;
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(buffer.Text(), c.text);
        }
    }
}

TEST(CountedStringTest, TextToIntegers) {
    struct Case {
        const char16_t* text;
        ULONG base;
        NTSTATUS status;
        ULONG value;
    };
    // A leading blank and a sign are accepted, and "-1" wraps to 0xFFFFFFFF. Base 0 reads the 0x,
    // 0b and 0o prefixes, and digits stop at the first character outside the base. Empty text
    // gives 0, and base 7 is refused.
    const Case cases[] = {
        {u" 42", 0, STATUS_SUCCESS, 42},  {u"-1", 10, STATUS_SUCCESS, 0xFFFFFFFF},
        {u"0x1F", 0, STATUS_SUCCESS, 31}, {u"0b101", 0, STATUS_SUCCESS, 5},
        {u"0o17", 0, STATUS_SUCCESS, 15}, {u"12ab", 10, STATUS_SUCCESS, 12},
        {u"ff", 16, STATUS_SUCCESS, 255}, {u"", 0, STATUS_SUCCESS, 0},
        {u"+7", 0, STATUS_SUCCESS, 7},    {u"9", 7, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        UNICODE_STRING text;
        RtlInitUnicodeString(&text, c.text);
        ULONG value = 0;
        EXPECT_EQ(RtlUnicodeStringToInteger(&text, c.base, &value), c.status) << Utf8(c.text);
        EXPECT_EQ(value, c.value) << Utf8(c.text);
    }
}

TEST_F(RtlStringTest, GuidText) {
    const GUID comPort{
        0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
    UNICODE_STRING text;
    // The text is braced upper-case hex held in pool and freed at the end of this part. Parsing it
    // gives back the same GUID, and lower case parses too.
    ASSERT_EQ(RtlStringFromGUID(comPort, &text), STATUS_SUCCESS);
    EXPECT_EQ(ToU16(&text), u"{86E0D1E0-8089-11D0-9CE4-08003E301F73}");
    GUID parsed{};
    EXPECT_EQ(RtlGUIDFromString(&text, &parsed), STATUS_SUCCESS);
    EXPECT_EQ(parsed, comPort);
    RtlFreeUnicodeString(&text);

    UNICODE_STRING lower;
    RtlInitUnicodeString(&lower, u"{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
    EXPECT_EQ(RtlGUIDFromString(&lower, &parsed), STATUS_SUCCESS);
    EXPECT_EQ(parsed, comPort);
    // Refused: no braces, a last group one digit short, a non-hex digit, the wrong separator,
    // trailing text, and empty text.
    for (const char16_t* malformed :
         {u"86E0D1E0-8089-11D0-9CE4-08003E301F73", u"{86E0D1E0-8089-11D0-9CE4-08003E301F7}",
          u"{86E0D1E0-8089-11D0-9CE4-08003E301F7G}", u"{86E0D1E0+8089-11D0-9CE4-08003E301F73}",
          u"{86E0D1E0-8089-11D0-9CE4-08003E301F73}x", u""}) {
        UNICODE_STRING bad;
        RtlInitUnicodeString(&bad, malformed);
        EXPECT_EQ(RtlGUIDFromString(&bad, &parsed), STATUS_INVALID_PARAMETER) << Utf8(malformed);
    }
}

TEST(EncodingTest, Utf8AndUtf16RoundTrip) {
    // Covers one-, two-, three- and four-byte sequences, and the four-byte one becomes a surrogate
    // pair in UTF-16.
    const std::string utf8 = "COM1 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    std::u16string utf16 = Utf16(utf8);
    EXPECT_EQ(utf16, u"COM1 caf\u00E9 \u20AC \U0001F600");
    EXPECT_EQ(Utf8(utf16), utf8);
}

TEST(EncodingTest, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"a\x80"
         "b",
         u"a\uFFFDb"},                   // a stray continuation byte
        {"\xC3", u"\uFFFD"},             // cut short at the end
        {"\xC3(", u"\uFFFD("},           // cut short by another character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},   // an overlong form
        {"\xED\xA0\x80", u"\uFFFD"},     // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // beyond Unicode
    };
    // An overlong form gives one replacement per byte. The encoded surrogate and the code point
    // beyond Unicode give one each for the whole sequence.
    for (const Case& c : cases)
        EXPECT_EQ(Utf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf8(u"a\xD800"
                   "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(EncodingTest, Windows1252) {
    // 0x80 and 0x9F map to the euro sign and Y with diaeresis. 0x81, undefined in Windows-1252,
    // and the bytes 0xA0 and 0xFF keep their values as code points. A character with no byte
    // becomes '?'.
    EXPECT_EQ(FromAnsi("\x80\x81\x9F\xA0\xFF"), u"\u20AC\u0081\u0178\u00A0\u00FF");
    EXPECT_EQ(ToAnsi(u"\u20AC\u0178\u00E9\u4E2D"), "\x80\x9F\xE9?");
    // ToU16 reads Length bytes, so 4 bytes give two characters, and a null string gives empty
    // text.
    UNICODE_STRING counted{4, 4, const_cast<WCHAR*>(u"abcd")};
    EXPECT_EQ(ToU16(&counted), u"ab");
    EXPECT_EQ(ToU16(nullptr), u"");
}

} // namespace
} // namespace vsp::test
