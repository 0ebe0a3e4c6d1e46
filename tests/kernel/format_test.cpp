// The printf family with the platform's rules: tables of formats and expected texts.

#include "platform/kernel/rtl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace vsp::test {
namespace {

// Formats through the wide form into a 256-unit buffer and keeps exactly the units the call
// reports, so a missing or extra terminator cannot hide. A negative length means the output did
// not fit: the test fails and a marker text is returned, so the comparison names the case.
std::u16string Wide(const WCHAR* format, ...) {
    WCHAR buffer[256];
    va_list arguments;
    va_start(arguments, format);
    int length = _vsnwprintf(buffer, 256, format, arguments);
    va_end(arguments);
    EXPECT_GE(length, 0);
    return length < 0 ? u"<overflow>" : std::u16string(buffer, static_cast<size_t>(length));
}

// The narrow twin of Wide, with the same buffer size and the same marker, so each table row is
// checked in both forms.
std::string Narrow(const char* format, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    int length = _vsnprintf(buffer, 256, format, arguments);
    va_end(arguments);
    EXPECT_GE(length, 0);
    return length < 0 ? "<overflow>" : std::string(buffer, static_cast<size_t>(length));
}

TEST(FormatTest, Integers) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    };
    // Every value goes in as an int, so %u of -1 prints 4294967295, and %hd of 65535 keeps the low
    // 16 bits and prints -1. A zero precision prints nothing for zero. With both the 0 flag and a
    // precision, the precision wins and the padding is spaces: "%08.3d" of 7 gives five spaces,
    // then 007.
    const Case cases[] = {
        {"%d", -42, "-42"},     {"%i", 42, "42"},          {"%u", -1, "4294967295"},
        {"%x", 0xBEEF, "beef"}, {"%X", 0xBEEF, "BEEF"},    {"%o", 8, "10"},
        {"%5d", 42, "   42"},   {"%-5d|", 42, "42   |"},   {"%05d", -42, "-0042"},
        {"%+d", 42, "+42"},     {"% d", 42, " 42"},        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},   {"%#x", 0, "0"},           {"%#o", 8, "010"},
        {"%.3d", 7, "007"},     {"%.0d", 0, ""},           {"%08.3d", 7, "     007"},
        {"%ld", -7, "-7"},      {"%lu", -1, "4294967295"}, {"%lx", 0x12345678, "12345678"},
        {"%hd", 65535, "-1"},   {"%hu", 65537, "1"},       {"%02X", 0xA, "0A"},
        {"%c|%%", 'A', "A|%"},  {"%-3c|", 'z', "z  |"},
    };
    // The format and expected text are widened with Utf16, so one table serves both forms. The
    // format is streamed so that a failure names its row.
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(c.format, c.value), c.expected) << c.format;
        EXPECT_EQ(Wide(Utf16(c.format).c_str(), c.value), Utf16(c.expected)) << c.format;
    }
}

TEST(FormatTest, SixtyFourBitIntegersAndPointers) {
    EXPECT_EQ(Narrow("%I64d", static_cast<long long>(-5000000000LL)), "-5000000000");
    EXPECT_EQ(Narrow("%lld", LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(Narrow("%I64u", ULLONG_MAX), "18446744073709551615");
    EXPECT_EQ(Narrow("%I64X", 0x1122334455667788ULL), "1122334455667788");
    EXPECT_EQ(Narrow("%Iu", static_cast<std::uintptr_t>(1) << 40), "1099511627776");
    // %l stays 32 bits although the host's long is wider.
    EXPECT_EQ(Narrow("%ld %ld", static_cast<LONG>(-1), static_cast<LONG>(2)), "-1 2");
    // The expectation pads the pointer to two digits per byte in upper case. With 8-byte pointers
    // that is 13 zeros, then ABC.
    EXPECT_EQ(Narrow("%p", reinterpret_cast<void*>(0xABC)),
              std::string(2 * sizeof(void*) - 3, '0') + "ABC");
}

TEST(FormatTest, WidthAndPrecisionFromArguments) {
    EXPECT_EQ(Narrow("%*d|", 5, 42), "   42|");
    EXPECT_EQ(Narrow("%*d|", -5, 42), "42   |"); // a negative width means left-aligned
    EXPECT_EQ(Narrow("%.*s|", 3, "abcdef"), "abc|");
    EXPECT_EQ(Narrow("%.*d|", -1, 5), "5|"); // a negative precision counts as none
    // Both width 6 and precision 2 come from the arguments: "ab" is right-aligned in six, after
    // four spaces.
    EXPECT_EQ(Wide(u"%*.*s|", 6, 2, u"abc"), u"    ab|");
}

TEST(FormatTest, TextArgumentsTakeTheFormsDefaultWidthUnlessSized) {
    const WCHAR* wide = u"w\u00E9de";
    const char* narrow = "n\xE9rrow";
    // The wide form: %s and %ws wide, %S and %hs narrow; %c wide, %C narrow.
    EXPECT_EQ(Wide(u"%s|%ws|%ls", wide, wide, wide), u"w\u00E9de|w\u00E9de|w\u00E9de");
    EXPECT_EQ(Wide(u"%S|%hs", narrow, narrow), u"n\u00E9rrow|n\u00E9rrow");
    EXPECT_EQ(Wide(u"%c%C%hc%wc", u'\u20AC', 'x', 'y', u'z'), u"\u20ACxyz");
    // The narrow form mirrors it, converting through Windows-1252.
    EXPECT_EQ(Narrow("%s|%hs", narrow, narrow), "n\xE9rrow|n\xE9rrow");
    EXPECT_EQ(Narrow("%S|%ws|%ls", wide, wide, wide), "w\xE9"
                                                      "de|w\xE9"
                                                      "de|w\xE9"
                                                      "de");
    EXPECT_EQ(Narrow("%C", u'\u20AC'), "\x80");
    EXPECT_EQ(Narrow("%S", u"\u4E2D"), "?"); // no such character in the code page
    EXPECT_EQ(Wide(u"%S", "\x80\x9F"), u"\u20AC\u0178");
    // Missing text.
    EXPECT_EQ(Narrow("%s|%S", static_cast<char*>(nullptr), static_cast<WCHAR*>(nullptr)),
              "(null)|(null)");
    EXPECT_EQ(Wide(u"[%-8s][%8s]", u"ab", u"cd"), u"[ab      ][      cd]");
}

TEST(FormatTest, CountedStrings) {
    WCHAR wideText[] = u"Device!!"; // the count ends the text, not a terminator
    // Length is 6 units, which covers "Device" only, while the maximum is the whole array in
    // bytes. %wZ stops at the length, so the trailing "!!" never shows.
    UNICODE_STRING unicode{6 * sizeof(WCHAR), sizeof wideText, wideText};
    char ansiText[] = "COM1 and more";
    ANSI_STRING ansi{4, sizeof ansiText, ansiText};
    EXPECT_EQ(Wide(u"%wZ/%Z", &unicode, &ansi), u"Device/COM1");
    EXPECT_EQ(Narrow("%wZ/%Z", &unicode, &ansi), "Device/COM1");
    UNICODE_STRING empty{0, 0, nullptr};
    // A null pointer and a string with no buffer both print (null).
    EXPECT_EQ(Wide(u"%wZ|%wZ", static_cast<UNICODE_STRING*>(nullptr), &empty), u"(null)|(null)");
    // The precision cuts the counted text to three characters. The left-aligned width pads it on
    // the right to eight.
    EXPECT_EQ(Wide(u"%.3wZ|%-8wZ|", &unicode, &unicode), u"Dev|Device  |");
}

TEST(FormatTest, FloatingPoint) {
    EXPECT_EQ(Narrow("%.2f", 3.14159), "3.14");
    EXPECT_EQ(Narrow("%08.3f", -2.5), "-002.500");
    // 2.25 is exact in binary, so the expected "2.2" shows that a tie rounds to the even digit.
    EXPECT_EQ(Narrow("%-8.1f|", 2.25), "2.2     |");
}

TEST(FormatTest, UnknownConversionsAndTheEndOfTheFormat) {
    // An unknown conversion letter prints as itself without its percent sign. A lone percent at
    // the end of the format prints nothing.
    EXPECT_EQ(Narrow("%y|%"), "y|");
    EXPECT_EQ(Wide(u"%\u0173|"), u"\u0173|"); // a wide character must not pass for 's'
    int stored = 7;
    // %n still uses up its pointer argument, yet the expected text and the unchanged value show
    // that nothing is stored.
    EXPECT_EQ(Narrow("ab%ncd", &stored), "abcd");
    EXPECT_EQ(stored, 7); // %n never writes
}

TEST(FormatTest, OutputThatDoesNotFitGivesMinusOneAndNoTerminator) {
    struct Case {
        size_t count;
        int result;
        const char* buffer; // what the buffer holds afterwards ('#' untouched)
    };
    // Each row starts from eight '#' characters, so afterwards the buffer shows exactly which
    // characters the call wrote.
    const Case cases[] = {
        {8, 5, "hello\0##"}, // fits: terminated
        {5, 5, "hello###"},  // fits exactly: no terminator, the length returned
        {3, -1, "hel#####"}, // too long: -1, the first `count` characters, no terminator
        {0, -1, "########"},
    };
    for (const Case& c : cases) {
        char narrow[8];
        std::memset(narrow, '#', sizeof narrow);
        EXPECT_EQ(_snprintf(narrow, c.count, "%s", "hello"), c.result) << c.count;
        EXPECT_EQ(std::string(narrow, 8), std::string(c.buffer, 8)) << c.count;

        WCHAR wide[8];
        std::fill(wide, wide + 8, u'#');
        EXPECT_EQ(_snwprintf(wide, c.count, u"%s", u"hello"), c.result) << c.count;
        // The wide buffer is compared with the same row widened unit by unit, including the '\0'
        // and the '#' characters.
        EXPECT_EQ(std::u16string(wide, 8), Utf16(std::string(c.buffer, 8))) << c.count;
    }
}

TEST(FormatTest, AHugeWidthIsCountedWithoutBeingWritten) {
    char buffer[16];
    // A width of 2^30 is far beyond the 16-character buffer, so the call gives -1 without
    // producing the whole padding.
    EXPECT_EQ(_snprintf(buffer, sizeof buffer, "%*d", 1 << 30, 1), -1);
    EXPECT_EQ(_snprintf(buffer, sizeof buffer, "%2147483647d", 1), -1);
    // The second call fills all 16 characters with padding spaces and writes no terminator.
    EXPECT_EQ(std::string(buffer, 16), std::string(16, ' '));
}

} // namespace
} // namespace vsp::test
