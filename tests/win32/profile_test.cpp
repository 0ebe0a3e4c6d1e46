/*
 * Tests the private profile (INI) calls against one file, default.vsp, kept in the machine's
 * Windows folder. The fixture writes and reads that file's raw bytes through binary streams, so
 * each test sets exact line endings and checks exactly what the writers leave. The reading tests
 * cover names matched without case, trimming and quotes, number parsing, cutting to the buffer and
 * the lists that end in two NULs. The writing tests cover replacing, deleting, refusing line
 * breaks and keeping other sections intact.
 */
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vsp::test {
namespace {

class ProfileTest : public MachineTest {
protected:
    // "default.vsp" has no folder: it lives in the machine's Windows folder.
    static constexpr const char* kFile = "default.vsp";
    // A name without a folder resolves to the machine's Windows folder, so this is the host file
    // that the calls read and write.
    std::filesystem::path HostFile() { return TheMachine().WindowsFolder() / kFile; }
    void WriteText(const std::string& text) { std::ofstream(HostFile(), std::ios::binary) << text; }
    std::string ReadText() {
        std::ifstream in(HostFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The call's return value is ignored, and with 260 bytes a longer value would come back cut.
    std::string Get(const char* section, const char* key, const char* fallback = "") {
        char buffer[260];
        GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, kFile);
        return buffer;
    }
};

TEST_F(ProfileTest, ReadsAsTheProfileApiDoes) {
    // Section and key names match without case, and values lose surrounding blanks; a matching
    // pair of double or single quotes is removed, and blanks inside the quotes stay.
    WriteText("; comment\r\n[Product]\r\n CompanyName = Ombrel Ltd \r\nquoted=\"  spaced  \"\r\n"
              "single='x'\r\nnumber=42abc\r\nnegative=-7\r\n[other]\r\nkey=other\r\n");
    EXPECT_EQ(Get("product", "COMPANYNAME"), "Ombrel Ltd");
    EXPECT_EQ(Get("PRODUCT", "quoted"), "  spaced  ");
    EXPECT_EQ(Get("Product", "single"), "x");
    // The fallback loses trailing blanks too, so "fallback   " comes back as "fallback"; a null
    // fallback gives the empty string.
    EXPECT_EQ(Get("Product", "missing", "fallback   "), "fallback");
    EXPECT_EQ(Get("Nowhere", "key", nullptr), "");
    // Leading digits are read up to the first other character, so 42abc gives 42; a minus sign is
    // honoured, a value with no digits gives 0, and only a missing key gives the default 5.
    EXPECT_EQ(GetPrivateProfileIntA("Product", "number", 5, kFile), 42u);
    // -7 comes back as an unsigned value, and the cast to INT recovers it.
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntA("Product", "negative", 5, kFile)), -7);
    EXPECT_EQ(GetPrivateProfileIntA("Product", "companyname", 5, kFile), 0u);
    EXPECT_EQ(GetPrivateProfileIntA("Product", "absent", 5, kFile), 5u);
    char buffer[16];
    // A missing file is not an error: the fallback is copied and its length, 1, returned.
    EXPECT_EQ(GetPrivateProfileStringA("a", "b", "d", buffer, 16, "missing.ini"), 1u);
    EXPECT_STREQ(buffer, "d");
}

TEST_F(ProfileTest, StringsAreCutToTheBuffer) {
    WriteText("[s]\nk=0123456789\n");
    char buffer[6];
    // A 6-byte buffer holds 5 characters and the NUL, so 0123456789 becomes 01234 and 5 is
    // returned; a zero-size buffer returns 0.
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, sizeof buffer, kFile), 5u);
    EXPECT_STREQ(buffer, "01234");
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 0, kFile), 0u);
}

TEST_F(ProfileTest, ListsEndWithTwoNulsAndAreCutToSizeMinusTwo) {
    WriteText("[one]\na=1\nbb=2\n[two]\n[three]\nc=3\n");
    char buffer[64];
    DWORD length = GetPrivateProfileSectionNamesA(buffer, sizeof buffer, kFile);
    // The returned length leaves out the final NUL, so length + 1 bytes cover both closing NULs:
    // one, two and three with their NULs make 14, plus 1.
    EXPECT_EQ(std::string(buffer, length + 1), std::string("one\0two\0three\0\0", 15));
    // A null key lists the section's key names in file order, each one ending in a NUL.
    length = GetPrivateProfileStringA("one", nullptr, "", buffer, sizeof buffer, kFile);
    EXPECT_EQ(std::string(buffer, length + 1), std::string("a\0bb\0\0", 6));
    length = GetPrivateProfileSectionA("one", buffer, sizeof buffer, kFile);
    EXPECT_EQ(std::string(buffer, length + 1), std::string("a=1\0bb=2\0\0", 10));
    char small[6];
    // With 6 bytes, only size minus two (4) can hold names: "one" and its NUL fit, "two" does not,
    // and the two closing NULs follow.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(small, sizeof small, kFile), 4u);
    EXPECT_EQ(std::string(small, 6), std::string("one\0\0\0", 6)); // cut, then two NULs
    char tiny[4];
    // A section with no keys returns 0; the entry c=3 in three does not fit in 4 bytes, yet the
    // cut list still returns at least 1.
    EXPECT_EQ(GetPrivateProfileSectionA("two", tiny, sizeof tiny, kFile), 0u); // no keys
    EXPECT_GE(GetPrivateProfileSectionA("three", tiny, sizeof tiny, kFile), 1u);
}

TEST_F(ProfileTest, WritingCreatesReplacesAndDeletes) {
    ASSERT_TRUE(WritePrivateProfileStringA("Port", "Name", "COM5", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("Port", "Baud", "9600", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("PORT", "name", "COM6", kFile));
    ASSERT_TRUE(WritePrivateProfileStringA("Other", "x", "1", kFile));
    // Writing to an existing key, matched without case, replaces its value in place and keeps its
    // first spelling; a new section goes after a blank line, and every line ends in CRLF.
    EXPECT_EQ(ReadText(), "[Port]\r\nName=COM6\r\nBaud=9600\r\n\r\n[Other]\r\nx=1\r\n");
    // A null value deletes just that key.
    ASSERT_TRUE(WritePrivateProfileStringA("Port", "Name", nullptr, kFile));
    EXPECT_EQ(Get("Port", "Name", "gone"), "gone");
    // A null key deletes the whole section and leaves Other untouched.
    ASSERT_TRUE(WritePrivateProfileStringA("Port", nullptr, nullptr, kFile));
    EXPECT_EQ(Get("Port", "Baud", "gone"), "gone");
    EXPECT_EQ(Get("Other", "x"), "1");
    EXPECT_FALSE(std::filesystem::exists(HostFile().string() + ".tmp"));
}

TEST_F(ProfileTest, LineBreaksCannotForgeKeys) {
    for (auto [section, key, value] :
         {std::tuple{"s", "k", "x\r\n[s]\r\nsignature=forged"}, std::tuple{"s", "k\nz", "1"},
          std::tuple{"s]\n[t", "k", "1"}}) {
        // A CR or LF in the section, key or value is refused with ERROR_INVALID_PARAMETER before
        // anything is written, so a value cannot add its own section or key lines.
        EXPECT_FALSE(WritePrivateProfileStringA(section, key, value, kFile));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // None of the refused writes created the file.
    EXPECT_FALSE(std::filesystem::exists(HostFile()));
    // A section body with a line feed inside one of its entries is refused as well.
    EXPECT_FALSE(WritePrivateProfileSectionA("s", "a=1\0b=2\nc=3\0", kFile));
}

TEST_F(ProfileTest, WritingASectionReplacesItsKeysAndKeepsItsHeader) {
    WriteText("[g]\na=1\nb=2\n[h]\nc=3\n");
    // An empty body removes every key but keeps the [g] header; writing an unknown section creates
    // it and leaves h as it was.
    ASSERT_TRUE(WritePrivateProfileSectionA("g", "", kFile));
    char buffer[4];
    EXPECT_EQ(GetPrivateProfileSectionA("g", buffer, sizeof buffer, kFile), 0u);
    EXPECT_NE(ReadText().find("[g]"), std::string::npos);
    ASSERT_TRUE(WritePrivateProfileSectionA("new", "x=1\0y=2\0", kFile));
    EXPECT_EQ(Get("new", "y"), "2");
    EXPECT_EQ(Get("h", "c"), "3");
}

TEST_F(ProfileTest, FullNamesMapIntoTheStateFolder) {
    std::filesystem::create_directories(StateFolder() / "C" / "Setup");
    ASSERT_TRUE(
        WritePrivateProfileStringA("product", "productname", "VSP", "C:\\Setup\\setup.ini"));
    EXPECT_TRUE(std::filesystem::exists(StateFolder() / "C" / "Setup" / "setup.ini"));
    char buffer[16];
    // The read finds the file that was written under different case, through the same mapping into
    // the state folder.
    GetPrivateProfileStringA("product", "productname", "", buffer, 16, "c:\\SETUP\\Setup.INI");
    EXPECT_STREQ(buffer, "VSP");
    // A write into a folder that does not exist fails.
    EXPECT_FALSE(WritePrivateProfileStringA("a", "b", "c", "C:\\Missing\\x.ini"));
}

} // namespace
} // namespace vsp::test
