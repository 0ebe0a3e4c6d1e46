// CUnicodeString: buffer buckets, editing, formatting, borrowed buffers and allocation failures.
#include "framework/unicode_string.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using vsp::test::MachineTest;

// Length counts bytes, so dividing by sizeof(WCHAR) gives characters. Only the counted characters
// are read, without relying on a terminator.
std::u16string Text(const CUnicodeString& string) {
    return std::u16string(string.Buffer, string.Length / sizeof(WCHAR));
}

bool Terminated(const CUnicodeString& string) {
    // This checks the character just past the counted text, so it needs a non-null buffer.
    return string.Buffer != nullptr && string.Buffer[string.Length / sizeof(WCHAR)] == 0;
}

class RuxenUnicodeStringTest : public MachineTest {
protected:
    vsp::Pool& Pool() { return TheMachine().GetPool(); }
};

TEST_F(RuxenUnicodeStringTest, BufferSizesFollowTheBuckets) {
    struct Case {
        int characters;
        USHORT bufferBytes;
    };
    // Buffers hold the text plus a terminator. Below 128 characters they use power-of-two buckets
    // from 16 bytes: 7 characters need 16 bytes, but 8 need 18 and get 32. From 128 characters on
    // the size is exact: (128+1)*2 = 258 and (300+1)*2 = 602.
    const Case cases[] = {{0, 16},  {1, 16},   {7, 16},   {8, 32},    {15, 32},   {16, 64},
                          {31, 64}, {63, 128}, {64, 256}, {127, 256}, {128, 258}, {300, 602}};
    for (const Case& c : cases) {
        std::u16string text(c.characters, u'x');
        CUnicodeString string(text.c_str());
        EXPECT_EQ(string.MaximumLength, c.bufferBytes) << c.characters << " characters";
        EXPECT_EQ(string.GetLength(), c.characters);
        // GetMaximumLength is the capacity in characters without the terminator, so a 16-byte
        // buffer gives 16/2 - 1 = 7.
        EXPECT_EQ(string.GetMaximumLength(), c.bufferBytes / 2 - 1);
        EXPECT_TRUE(Terminated(string));
    }
}

TEST_F(RuxenUnicodeStringTest, AssignmentAppendAndComparison) {
    CUnicodeString string("Vav");
    string += u"ADA";
    string += u'0';
    string += "!";
    EXPECT_EQ(Text(string), u"VavADA0!");
    EXPECT_EQ(string.Compare(u"VavADA0!", FALSE), 0);
    // A TRUE second argument makes the comparison ignore case, and narrow text is accepted as a
    // source.
    EXPECT_EQ(string.Compare("vavada0!", TRUE), 0);
    EXPECT_NE(string.Compare(u"vavada0!", FALSE), 0);
    EXPECT_LT(string.Compare(u"Vb", FALSE), 0);
    // Find returns the first match at or after the start index, or -1 when there is no match or
    // the start lies past the text.
    EXPECT_EQ(string.Find(u'A'), 3);
    EXPECT_EQ(string.Find(u'A', 4), 5);
    EXPECT_EQ(string.Find(u"DA0"), 4);
    EXPECT_EQ(string.Find(u"DA0", 5), -1);
    EXPECT_EQ(string.Find(u'x', 100), -1);

    string = u'Z';
    EXPECT_EQ(Text(string), u"Z");
    // A null source empties the string.
    string = static_cast<const WCHAR*>(nullptr);
    EXPECT_TRUE(string.IsEmpty());
    EXPECT_NE(string.Buffer, nullptr); // emptied, the buffer stays
}

TEST_F(RuxenUnicodeStringTest, CopiesAreDeep) {
    CUnicodeString original(u"\\Device\\VavADA0");
    CUnicodeString copy(original);
    // The copy gets its own buffer, so changing it with SetAt leaves the original text unchanged.
    EXPECT_NE(copy.Buffer, original.Buffer);
    copy.SetAt(0, u'/');
    EXPECT_EQ(Text(original), u"\\Device\\VavADA0");
    CUnicodeString assigned;
    assigned = original;
    EXPECT_EQ(Text(assigned), Text(original));
    EXPECT_NE(assigned.Buffer, original.Buffer);
}

TEST_F(RuxenUnicodeStringTest, CountedSourceIsReadUpToItsLength) {
    // Not terminated within its length: only the counted characters are copied.
    WCHAR buffer[] = {u'C', u'O', u'M', u'7', u'X', u'X', u'X', u'X'};
    // Length counts only 4 characters (8 bytes), while MaximumLength spans the whole array.
    UNICODE_STRING counted = {4 * sizeof(WCHAR), sizeof(buffer), buffer};
    CUnicodeString copy(counted);
    EXPECT_EQ(Text(copy), u"COM7");
    CUnicodeString appended(u"port ");
    appended += counted;
    EXPECT_EQ(Text(appended), u"port COM7");
    UNICODE_STRING none = {0, 0, nullptr};
    // A counted source with no buffer and zero length empties the string.
    copy = none;
    EXPECT_TRUE(copy.IsEmpty());
}

TEST_F(RuxenUnicodeStringTest, LengthsStayBelowTheCountedLimit) {
    std::u16string huge(40000, u'a');
    CUnicodeString string(huge.c_str());
    // MaximumLength is a USHORT byte count, so the text is clipped to kMaxCharacters, leaving room
    // for the terminator below 0xFFFF.
    EXPECT_EQ(string.GetLength(), CUnicodeString::kMaxCharacters);
    EXPECT_LT(string.MaximumLength, 0xFFFF);
    EXPECT_TRUE(Terminated(string));
    string += u"more"; // no room: all or nothing
    EXPECT_EQ(string.GetLength(), CUnicodeString::kMaxCharacters);
}

TEST_F(RuxenUnicodeStringTest, EditingOperations) {
    struct Case {
        const char16_t* before;
        std::function<int(CUnicodeString&)> edit;
        const char16_t* after;
        int result;
    };
    // Each case gives the start text, an edit returning an int, and the expected text and result.
    // Delete and Insert clamp their index into the text and return the new length, and a negative
    // Delete count removes to the end. Remove and Replace return how many matches they changed:
    // replacing a character with itself returns 0, "aaaa" is matched left to right without overlap
    // (2), an empty pattern matches nothing, and a null replacement deletes the matches.
    const Case cases[] = {
        {u"  ab",
         [](CUnicodeString& s) {
             s.TrimLeft();
             return s.GetLength();
         },
         u"ab", 2},
        {u"ab \t\r\n",
         [](CUnicodeString& s) {
             // With no argument, trimming also removes tab, CR and LF.
             s.TrimRight();
             return 0;
         },
         u"ab", 0},
        {u"xxaxx",
         [](CUnicodeString& s) {
             s.TrimLeft(u'x');
             s.TrimRight(u'x');
             return 0;
         },
         u"a", 0},
        {u"-+a+-",
         [](CUnicodeString& s) {
             // The string argument is a set of characters, any of which is trimmed, not a sequence
             // to match.
             s.TrimLeft(u"+-");
             s.TrimRight(u"+-");
             return 0;
         },
         u"a", 0},
        {u"abcd", [](CUnicodeString& s) { return s.Delete(1, -1); }, u"a", 1},
        {u"abcd", [](CUnicodeString& s) { return s.Delete(1, 2); }, u"ad", 2},
        {u"abcd", [](CUnicodeString& s) { return s.Delete(-5, 1); }, u"bcd", 3},
        {u"abcd", [](CUnicodeString& s) { return s.Delete(4, 1); }, u"abcd", 4},
        {u"abcd", [](CUnicodeString& s) { return s.Delete(2, 0); }, u"abcd", 4},
        {u"abcd", [](CUnicodeString& s) { return s.Insert(2, u'X'); }, u"abXcd", 5},
        {u"abcd", [](CUnicodeString& s) { return s.Insert(99, u'X'); }, u"abcdX", 5},
        {u"abcd", [](CUnicodeString& s) { return s.Insert(-1, u"XY"); }, u"XYabcd", 6},
        {u"abcd", [](CUnicodeString& s) { return s.Insert(1, u""); }, u"abcd", 4},
        {u"a-b-c", [](CUnicodeString& s) { return s.Remove(u'-'); }, u"abc", 2},
        {u"a-b-c", [](CUnicodeString& s) { return s.Replace(u'-', u'+'); }, u"a+b+c", 2},
        {u"a-b", [](CUnicodeString& s) { return s.Replace(u'-', u'-'); }, u"a-b", 0},
        {u"xABxABx", [](CUnicodeString& s) { return s.Replace(u"AB", u"Y"); }, u"xYxYx", 2},
        {u"xAxAx", [](CUnicodeString& s) { return s.Replace(u"A", u"BCD"); }, u"xBCDxBCDx", 2},
        {u"aaaa", [](CUnicodeString& s) { return s.Replace(u"aa", u"b"); }, u"bb", 2},
        {u"abc", [](CUnicodeString& s) { return s.Replace(u"", u"x"); }, u"abc", 0},
        {u"abc", [](CUnicodeString& s) { return s.Replace(u"b", nullptr); }, u"ac", 1},
        {u"MiXed",
         [](CUnicodeString& s) {
             s.MakeUpper();
             return 0;
         },
         u"MIXED", 0},
        {u"MiXed",
         [](CUnicodeString& s) {
             s.MakeLower();
             return 0;
         },
         u"mixed", 0},
    };
    for (const Case& c : cases) {
        CUnicodeString string(c.before);
        int result = c.edit(string);
        EXPECT_EQ(Text(string), std::u16string(c.after)) << "from " << vsp::Utf8(c.before);
        EXPECT_EQ(result, c.result) << "from " << vsp::Utf8(c.before);
        EXPECT_TRUE(Terminated(string));
    }
}

TEST_F(RuxenUnicodeStringTest, SubstringsClipToTheText) {
    CUnicodeString string(u"VavADA0");
    // Mid, Left and Right clip their counts to the text. A start past the end yields an empty
    // result.
    EXPECT_EQ(Text(string.Mid(3, 3)), u"ADA");
    EXPECT_EQ(Text(string.Mid(3)), u"ADA0");
    EXPECT_EQ(Text(string.Left(3)), u"Vav");
    EXPECT_EQ(Text(string.Right(4)), u"ADA0");
    EXPECT_EQ(Text(string.Mid(5, 99)), u"A0");
    EXPECT_EQ(Text(string.Right(99)), u"VavADA0");
    EXPECT_TRUE(string.Mid(99, 2).IsEmpty());
}

TEST_F(RuxenUnicodeStringTest, FormatGrowsItsBufferUntilTheTextFits) {
    struct Case {
        int characters;
        int capacity;
    };
    // Format doubles through the buckets until the text fits, even beyond 128 characters. So 200
    // characters get a capacity of 255 (512 bytes), where the constructor would size exactly to
    // 402 bytes.
    const Case cases[] = {{0, 15}, {15, 15}, {16, 31}, {31, 31}, {40, 63}, {100, 127}, {200, 255}};
    for (const Case& c : cases) {
        std::u16string expected(c.characters, u'z');
        CUnicodeString string;
        string.Format(u"%s", expected.c_str());
        EXPECT_EQ(Text(string), expected);
        EXPECT_EQ(string.GetMaximumLength(), c.capacity) << c.characters << " characters";
        EXPECT_NE(string.Buffer, nullptr); // an empty result keeps its buffer
    }
    CUnicodeString numbers;
    // A narrow format string takes printf-style conversions, and the result is stored as wide
    // text.
    numbers.Format("%d-%x", 42, 255);
    EXPECT_EQ(Text(numbers), u"42-ff");
}

TEST_F(RuxenUnicodeStringTest, BorrowedBuffersNeverGrowNorGetFreed) {
    WCHAR borrowed[] = u"abcd";
    CUnicodeString string;
    ASSERT_TRUE(string.Attach(borrowed));
    EXPECT_FALSE(string.Attach(borrowed)); // holds a buffer already
    // A borrowed buffer's capacity is the length of its text, here 4 characters.
    EXPECT_EQ(string.GetMaximumLength(), 4);

    // Format cannot grow a borrowed buffer, so it truncates the text to 4 characters written in
    // place.
    string.Format(u"%s", u"0123456789");
    EXPECT_EQ(Text(string), u"0123");
    EXPECT_EQ(string.Buffer, borrowed);

    string += u'x'; // full: the text stays
    EXPECT_EQ(Text(string), u"0123");
    // Insert on a full borrowed buffer changes nothing and returns the unchanged length of 4.
    EXPECT_EQ(string.Insert(0, u'x'), 4);
    EXPECT_EQ(Text(string), u"0123");

    string = u"a longer text"; // assignment takes an owned buffer
    EXPECT_NE(string.Buffer, borrowed);
    EXPECT_FALSE(string.IsAttached());
    // The borrowed array keeps the last text written into it.
    EXPECT_EQ(std::u16string(borrowed), u"0123");
}

// Every assignment gives a borrowed buffer up before it writes: the buffer may be a constant.
TEST_F(RuxenUnicodeStringTest, AssignmentsLeaveABorrowedConstantAlone) {
    static const WCHAR kConstant[] = u"abcd";
    // TRUE attaches the constant rather than copying it.
    CUnicodeString string(kConstant, TRUE);
    ASSERT_TRUE(string.IsAttached());
    // Even a single character, which would fit, goes into a newly owned buffer.
    string = u'x';
    EXPECT_EQ(Text(string), u"x");
    EXPECT_FALSE(string.IsAttached());
    EXPECT_EQ(std::u16string(kConstant), u"abcd");
}

TEST_F(RuxenUnicodeStringTest, AttachRefusesABufferSmallerThanItsText) {
    WCHAR text[16] = u"abcdef";
    CUnicodeString tooSmall;
    EXPECT_FALSE(tooSmall.Attach(text, 6)); // 6 characters and a terminator need 7
    EXPECT_EQ(tooSmall.Buffer, nullptr);
    CUnicodeString roomy;
    // Given 16 characters of room, appending "gh" writes straight into the caller's array.
    ASSERT_TRUE(roomy.Attach(text, 16));
    roomy += u"gh";
    EXPECT_EQ(std::u16string(text), u"abcdefgh");
    EXPECT_EQ(roomy.Buffer, text);
}

TEST_F(RuxenUnicodeStringTest, DetachHandsTheBufferOver) {
    CUnicodeString string(u"owned");
    // After Detach the caller owns the buffer and must free it with ExFreePool.
    WCHAR* buffer = string.Detach();
    EXPECT_EQ(string.Buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer), u"owned");
    ExFreePool(buffer);
}

TEST_F(RuxenUnicodeStringTest, MultiSzAndFreeExtra) {
    CUnicodeString string(u"first");
    // A second terminator is appended. The length of 6 counts the first terminator as text, and
    // Buffer[6] is the closing one.
    string.MakeMultiSz();
    EXPECT_EQ(string.GetLength(), 6);
    EXPECT_EQ(string.Buffer[5], 0);
    EXPECT_EQ(string.Buffer[6], 0);

    CUnicodeString grown;
    // 100 characters land in the 256-byte bucket, and assigning shorter text keeps that buffer.
    // FreeExtra moves "short" into the smallest bucket that fits: 6 characters take 12 bytes, so
    // 16.
    grown.Format(u"%s", std::u16string(100, u'q').c_str());
    grown = u"short";
    EXPECT_EQ(grown.MaximumLength, 256);
    EXPECT_TRUE(grown.FreeExtra());
    EXPECT_EQ(grown.MaximumLength, 16);
    EXPECT_EQ(Text(grown), u"short");
}

TEST_F(RuxenUnicodeStringTest, FailedGrowthLeavesAValidString) {
    // Each operation needs one new buffer; when it cannot have it the string keeps what it had.
    struct Case {
        const char* what;
        std::function<void(CUnicodeString&)> edit;
        std::u16string after;
    };
    const std::u16string start = u"0123456"; // fills its 16-byte bucket
    // Every edit except Format keeps the starting text. A Format that cannot grow leaves the text
    // empty but still terminated.
    const Case cases[] = {
        {"append", [](CUnicodeString& s) { s += u"789"; }, start},
        {"append character", [](CUnicodeString& s) { s += u'7'; }, start},
        {"insert", [](CUnicodeString& s) { s.Insert(0, u'x'); }, start},
        {"replace", [](CUnicodeString& s) { s.Replace(u"1", u"11"); }, start},
        {"assign", [](CUnicodeString& s) { s = u"0123456789"; }, start},
        {"format", [](CUnicodeString& s) { s.Format(u"%s", u"0123456789ABCDEF"); }, u""},
    };
    for (const Case& c : cases) {
        CUnicodeString string(start.c_str());
        Pool().FailAllocationAfter(1);
        c.edit(string);
        Pool().FailAllocationAfter(0);
        EXPECT_EQ(Text(string), c.after) << c.what;
        EXPECT_TRUE(Terminated(string)) << c.what;
    }
    CUnicodeString fresh;
    Pool().FailAllocationAfter(1);
    fresh = u"text";
    Pool().FailAllocationAfter(0);
    // A string with no buffer whose first allocation fails stays without a buffer and empty.
    EXPECT_EQ(fresh.Buffer, nullptr);
    EXPECT_EQ(fresh.GetLength(), 0);
}

TEST_F(RuxenUnicodeStringTest, EveryBufferGoesBackToThePool) {
    {
        CUnicodeString a(u"one");
        CUnicodeString b(a);
        b.Format(u"%s %s", u"two", std::u16string(300, u'x').c_str());
        // The string is copied, grown by Format and then move-assigned. A zero count afterwards
        // shows that every buffer was returned to the pool, including the one a held before the
        // move.
        a = std::move(b);
    }
    EXPECT_EQ(Pool().LiveBlocks(kRuxenPoolTag), 0u);
}

} // namespace
