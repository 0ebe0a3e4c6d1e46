// The registry tree on its own: keys, values, case, deletion, and the .reg text.

#include "platform/registry/registry.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsp::test {
namespace {

using KeyPtr = Registry::KeyPtr;

// Creates the key and any missing keys above it; it uses EXPECT because it returns a value, so a
// failure is recorded and the test goes on with the key left unset.
KeyPtr Create(Registry& registry, std::u16string_view path) {
    KeyPtr key;
    EXPECT_EQ(registry.CreatePath(path, key), RegistryStatus::Success);
    return key;
}

TEST(RegistryTree, DefaultKeysExist) {
    Registry registry;
    // The same default keys are reached by full hive names, by the HKLM abbreviation and by the
    // \Registry\Machine form; each must exist in a new registry without being created.
    for (const char16_t* path :
         {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Enum",
          u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class",
          u"HKLM\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses",
          u"HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM", u"HKLM\\Software", u"HKLM\\Software\\Classes",
          u"HKEY_CLASSES_ROOT", u"HKEY_USERS\\.DEFAULT", u"HKEY_CURRENT_USER"}) {
        KeyPtr key;
        // The message narrows each char16_t to char, which is readable only for the ASCII paths
        // used here.
        EXPECT_EQ(registry.OpenPath(path, key), RegistryStatus::Success)
            << std::string(path, path + std::char_traits<char16_t>::length(path));
    }
}

TEST(RegistryTree, NamesIgnoreCaseAndKeepIt) {
    Registry registry;
    KeyPtr key = Create(registry, u"HKLM\\Software\\MixedCase\\Child");
    KeyPtr again;
    ASSERT_EQ(registry.OpenPath(u"hklm\\SOFTWARE\\mixedcase\\CHILD", again),
              RegistryStatus::Success);
    // A lookup spelled in any case returns the very same key object.
    EXPECT_EQ(again, key);
    // The default key keeps its own spelling SOFTWARE, although the create path said Software;
    // only the keys this path created take its spelling.
    EXPECT_EQ(registry.EditorPath(again), u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MixedCase\\Child");

    ASSERT_EQ(registry.SetValue(key, u"PortName", RegistryValue::String(u"COM5")),
              RegistryStatus::Success);
    // PORTNAME matches PortName, so this overwrites the value rather than adding a second one.
    ASSERT_EQ(registry.SetValue(key, u"PORTNAME", RegistryValue::String(u"COM6")),
              RegistryStatus::Success);
    RegistryValue value;
    ASSERT_EQ(registry.GetValue(key, u"portname", value), RegistryStatus::Success);
    EXPECT_EQ(value.AsString(), u"COM6");
    std::u16string name;
    ASSERT_EQ(registry.EnumerateValue(key, 0, name, value), RegistryStatus::Success);
    EXPECT_EQ(name, u"PortName"); // the first spelling stays
    EXPECT_EQ(registry.EnumerateValue(key, 1, name, value), RegistryStatus::NoMoreItems);
}

TEST(RegistryTree, ClassesRootIsSoftwareClasses) {
    Registry registry;
    KeyPtr viaRoot = Create(registry, u"HKEY_CLASSES_ROOT\\PortMan.PortManager");
    KeyPtr direct;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\SOFTWARE\\Classes\\PortMan.PortManager", direct),
              RegistryStatus::Success);
    // Creating below HKEY_CLASSES_ROOT puts the key under HKLM\SOFTWARE\Classes: both paths give
    // the same key object.
    EXPECT_EQ(viaRoot, direct);
}

TEST(RegistryTree, DeletingAKeyWithSubkeysFailsAndDeletedKeysRefuseWork) {
    Registry registry;
    KeyPtr parent = Create(registry, u"HKLM\\Software\\Parent");
    KeyPtr child = Create(registry, u"HKLM\\Software\\Parent\\Child");
    EXPECT_EQ(registry.DeleteKey(parent), RegistryStatus::HasSubkeys);
    EXPECT_EQ(registry.DeleteKey(child), RegistryStatus::Success);
    // The handle outlives its key; work through it is refused with KeyDeleted.
    EXPECT_EQ(registry.SetValue(child, u"x", RegistryValue::Dword(1)), RegistryStatus::KeyDeleted);
    EXPECT_EQ(registry.DeleteKey(parent), RegistryStatus::Success);
    // A hive's own key can never be deleted.
    EXPECT_EQ(registry.DeleteKey(registry.HiveKey(Registry::Hive::LocalMachine)),
              RegistryStatus::RootKey);
}

TEST(RegistryTree, DeleteTreeRemovesEverythingBelow) {
    Registry registry;
    KeyPtr top = Create(registry, u"HKLM\\Software\\Top");
    KeyPtr deep = Create(registry, u"HKLM\\Software\\Top\\A\\B");
    EXPECT_EQ(registry.DeleteTree(top), RegistryStatus::Success);
    // DeleteTree removes the top key as well as everything below it, and handles to keys deep in
    // the tree report deleted.
    EXPECT_TRUE(registry.IsDeleted(deep));
    KeyPtr missing;
    EXPECT_EQ(registry.OpenPath(u"HKLM\\Software\\Top", missing), RegistryStatus::NotFound);
}

TEST(RegistryTree, InvalidNamesAreRefused) {
    Registry registry;
    KeyPtr key;
    KeyPtr machine = registry.HiveKey(Registry::Hive::LocalMachine);
    // A doubled backslash leaves an empty name between the two; the next line is refused for the
    // same reason at its start.
    EXPECT_EQ(registry.CreateKey(machine, u"A\\\\B", key), RegistryStatus::InvalidName);
    EXPECT_EQ(registry.CreateKey(machine, u"\\A", key), RegistryStatus::InvalidName);
    // 256 characters is one past the 255 a key name may hold.
    EXPECT_EQ(registry.CreateKey(machine, std::u16string(256, u'k'), key),
              RegistryStatus::InvalidName);
    EXPECT_EQ(registry.CreateKey(machine, u"Line\nBreak", key), RegistryStatus::InvalidName);
    EXPECT_EQ(registry.SetValue(machine, u"a\rb", RegistryValue::Dword(1)),
              RegistryStatus::InvalidName);
}

TEST(RegistryTree, ZwCreateKeySemanticsNeedTheParent) {
    Registry registry;
    KeyPtr key;
    // With MustExist a missing key along the path is not created: Missing does not exist, so the
    // call fails with NotFound instead of making Missing and Leaf.
    EXPECT_EQ(registry.CreateKey(registry.HiveKey(Registry::Hive::LocalMachine),
                                 u"SOFTWARE\\Missing\\Leaf", key, nullptr, REG_OPTION_NON_VOLATILE,
                                 Registry::Intermediates::MustExist),
              RegistryStatus::NotFound);
}

TEST(RegistryValueTest, TypedReadersCheckTypeAndSize) {
    // DWORD data is little-endian: 0x0A0B0C0D is stored as 0D 0C 0B 0A.
    EXPECT_EQ(RegistryValue::Dword(0x0A0B0C0D).data, (std::vector<UCHAR>{0x0D, 0x0C, 0x0B, 0x0A}));
    // Strings are stored as UTF-16LE with a NUL: "ab" takes 2 units plus the terminator, 6 bytes.
    EXPECT_EQ(RegistryValue::String(u"ab").data, (std::vector<UCHAR>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_FALSE(RegistryValue::String(u"1").AsDword());
    // Three bytes cannot hold a DWORD, so the typed reader refuses them even though the type says
    // REG_DWORD.
    EXPECT_FALSE(RegistryValue::Binary(std::vector<UCHAR>{1, 2, 3}, REG_DWORD).AsDword());
    std::vector<std::u16string> items{u"*VSP", u"second"};
    EXPECT_EQ(RegistryValue::MultiString(items).AsMultiString(), items);
    // "*VSP" is 4 units plus its NUL (10 bytes), and the list ends with one more NUL unit: 12
    // bytes.
    EXPECT_EQ(RegistryValue::MultiString({u"*VSP"}).data.size(), 12u);
}

// .reg text -----------------------------------------------------------------------------------

RegistryValue Bytes(ULONG type, std::vector<UCHAR> data) {
    // Takes the type first, then hands the data to Binary with that type, so any type can be
    // paired with any bytes.
    return RegistryValue::Binary(data, type);
}

TEST(RegistryText, EveryTypeSurvivesARoundTrip) {
    Registry source;
    // The key name holds quotes, which the section line of the export must carry and the import
    // must read back.
    KeyPtr key = Create(source, u"HKLM\\Software\\OMBREL\\Round \"trip\"");
    struct Case {
        std::u16string name;
        RegistryValue value;
    };
    // Besides well-formed values, the cases hold data that does not match its type (a 2-byte
    // DWORD, REG_SZ without a terminator or of odd length); each must come back byte for byte.
    std::vector<Case> cases = {
        {u"", RegistryValue::String(u"default")},
        {u"Text", RegistryValue::String(u"back\\slash and \"quotes\"")},
        {u"Unicode \u00e9\u4e2d", RegistryValue::String(u"\u00e7a \u20ac \U0001F600")},
        {u"Empty", RegistryValue::String(u"")},
        {u"Expand", RegistryValue::String(u"%SystemRoot%\\x", REG_EXPAND_SZ)},
        {u"Multi", RegistryValue::MultiString({u"one", u"two"})},
        {u"Dword", RegistryValue::Dword(0xFFFFFFFF)},
        {u"Binary", Bytes(REG_BINARY, std::vector<UCHAR>(100, 0xAB))},
        {u"EmptyBinary", Bytes(REG_BINARY, {})},
        {u"None", Bytes(REG_NONE, {1, 2})},
        {u"ShortDword", Bytes(REG_DWORD, {1, 2})},
        {u"Qword", Bytes(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8})},
        {u"NoTerminator", Bytes(REG_SZ, {'a', 0})},
        {u"LineBreak", RegistryValue::String(u"two\r\nlines")},
        {u"OddText", Bytes(REG_SZ, {'a'})},
    };
    for (const Case& c : cases)
        ASSERT_EQ(source.SetValue(key, c.name, c.value), RegistryStatus::Success);
    Create(source, u"HKU\\.DEFAULT\\Software\\Empty Key");

    std::string text = source.Export();
    Registry copy;
    copy.Import(text, "copy");
    // Exporting the copy gives the same text again, so export is deterministic and import reads
    // back everything it wrote.
    EXPECT_EQ(copy.Export(), text);
    KeyPtr copied;
    ASSERT_EQ(copy.OpenPath(u"HKLM\\Software\\OMBREL\\Round \"trip\"", copied),
              RegistryStatus::Success);
    for (const Case& c : cases) {
        RegistryValue value;
        ASSERT_EQ(copy.GetValue(copied, c.name, value), RegistryStatus::Success);
        EXPECT_EQ(value, c.value);
    }
}

TEST(RegistryText, ExportLooksAsTheEditorWritesIt) {
    Registry registry;
    KeyPtr key = Create(registry, u"HKLM\\Software\\OMBREL");
    registry.SetValue(key, u"", RegistryValue::String(u"C:\\Program Files"));
    registry.SetValue(key, u"Mask", RegistryValue::Dword(10));
    registry.SetValue(key, u"Id", RegistryValue::MultiString({u"*VSP"}));
    std::string text = registry.Export(key);
    // The default value is written as @, a backslash is doubled, a DWORD as 8 lowercase hex
    // digits, a multi-string as hex(7) bytes (the 12 bytes of "*VSP"), and each section ends with
    // a blank line.
    EXPECT_EQ(text, "Windows Registry Editor Version 5.00\n\n"
                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OMBREL]\n"
                    "@=\"C:\\\\Program Files\"\n"
                    "\"Mask\"=dword:0000000a\n"
                    "\"Id\"=hex(7):2a,00,56,00,53,00,50,00,00,00,00,00\n\n");
}

TEST(RegistryText, LongHexDataWrapsWithContinuationLines) {
    Registry registry;
    KeyPtr key = Create(registry, u"HKLM\\Software\\Wrap");
    // At 3 characters per byte, 64 bytes take about 192 characters, more than an 80-character
    // line, so the data must wrap.
    registry.SetValue(key, u"Blob", Bytes(REG_BINARY, std::vector<UCHAR>(64, 0x11)));
    std::string text = registry.Export(key);
    std::istringstream lines(text);
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u);
        continued += line.ends_with("\\");
    }
    EXPECT_GT(continued, 0);
    Registry copy;
    copy.Import(text, "wrap");
    // The copy is compared with the whole export, so the wrapped lines must join back into the
    // same 64 bytes.
    EXPECT_EQ(copy.Export(), registry.Export());
}

TEST(RegistryText, ImportMergesAndDeletes) {
    Registry registry;
    KeyPtr key = Create(registry, u"HKLM\\Software\\Merge\\Old");
    registry.SetValue(registry.HiveKey(Registry::Hive::LocalMachine), u"Keep",
                      RegistryValue::Dword(1));
    KeyPtr merge;
    registry.OpenPath(u"HKLM\\Software\\Merge", merge);
    registry.SetValue(merge, u"Gone", RegistryValue::Dword(2));
    registry.SetValue(merge, u"Stays", RegistryValue::Dword(3));
    // The text has a UTF-8 BOM, CRLF line ends, a comment line, spaces around '=', "-" to delete a
    // value, a hex line continued with leading spaces, and a [-...] section that deletes a key; a
    // value line under a deleted section is ignored, and HKEY_CURRENT_USER lands under
    // HKEY_USERS\.DEFAULT.
    registry.Import("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                    "; a comment\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Merge]\r\n"
                    "\"Gone\"=-\r\n"
                    "\"New\" = \"value\"\r\n"
                    "\"Bytes\"=hex:01,02,\\\r\n"
                    "  03\r\n"
                    "[-HKEY_LOCAL_MACHINE\\Software\\Merge\\Old]\r\n"
                    "\"Ignored\"=dword:1\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Fresh]\r\n"
                    "@=dword:7\r\n",
                    "merge.reg");
    RegistryValue value;
    EXPECT_EQ(registry.GetValue(merge, u"Gone", value), RegistryStatus::NotFound);
    EXPECT_EQ(registry.GetValue(merge, u"Stays", value), RegistryStatus::Success);
    ASSERT_EQ(registry.GetValue(merge, u"New", value), RegistryStatus::Success);
    EXPECT_EQ(value.AsString(), u"value");
    ASSERT_EQ(registry.GetValue(merge, u"Bytes", value), RegistryStatus::Success);
    EXPECT_EQ(value.data, (std::vector<UCHAR>{1, 2, 3}));
    EXPECT_TRUE(registry.IsDeleted(key));
    KeyPtr fresh;
    ASSERT_EQ(registry.OpenPath(u"HKEY_USERS\\.DEFAULT\\Software\\Fresh", fresh),
              RegistryStatus::Success);
    ASSERT_EQ(registry.GetValue(fresh, u"", value), RegistryStatus::Success);
    EXPECT_EQ(value.AsDword(), 7u);
}

TEST(RegistryText, EditorUtf16FilesAreRead) {
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\Software\\Wide]\r\n\"Name\"=\"\u00e9t\u00e9\"\r\n";
    // FF FE marks little-endian UTF-16; each unit follows with its low byte first.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    Registry registry;
    registry.Import(bytes, "wide.reg");
    KeyPtr key;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\Software\\Wide", key), RegistryStatus::Success);
    RegistryValue value;
    ASSERT_EQ(registry.GetValue(key, u"Name", value), RegistryStatus::Success);
    EXPECT_EQ(value.AsString(), u"\u00e9t\u00e9");
}

struct MalformedCase {
    const char* text;
    int line;
    const char* words; // part of the message
};

// Prints the length rather than the text, because a case may hold raw bytes that are not valid
// UTF-8.
void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << std::strlen(c.text) << " bytes, line " << c.line << ", " << c.words;
}

class MalformedText : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedText, IsRefusedWithItsLineAndChangesNothing) {
    const MalformedCase& c = GetParam();
    Registry registry;
    Create(registry, u"HKLM\\Software\\Before");
    // Exported before the import, so the test can show a refused file changes nothing, not even
    // its lines before the fault.
    std::string before = registry.Export();
    try {
        registry.Import(c.text, "bad.reg");
        FAIL() << "accepted: " << c.text;
    } catch (const RegistryFileError& e) {
        std::string message = e.what();
        // The message must begin its location as "bad.reg:<line>:", naming the line the fault was
        // found on.
        EXPECT_NE(message.find("bad.reg:" + std::to_string(c.line) + ":"), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
    EXPECT_EQ(registry.Export(), before);
}

#define HEADER "Windows Registry Editor Version 5.00\n"
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedText,
    ::testing::Values(
        MalformedCase{"REGEDIT5\n[HKEY_LOCAL_MACHINE\\X]\n", 1, "first line"},
        MalformedCase{"", 1, "empty"}, MalformedCase{HEADER "\"a\"=dword:1\n", 2, "before any"},
        MalformedCase{HEADER "[HKEY_LOCAL_MACHINE\\A]\n[HKEY_NOWHERE\\B]\n", 3, "unknown root"},
        MalformedCase{HEADER "[HKEY_LOCAL_MACHINE\\A\n", 2, "']'"},
        MalformedCase{HEADER "[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "invalid key name"},
        MalformedCase{HEADER "[-HKEY_LOCAL_MACHINE]\n", 2, "root key"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=dword:123456789\n", 3, "dword"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=dword:xyz\n", 3, "dword"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=hex:01,zz\n", 3, "zz"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=hex:01,\\\n  02,,03\n", 3, "hexadecimal byte"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=hex(q):01\n", 3, "hex(n)"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=\"unterminated\n", 3, "closing quote"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=\"C:\\path\"\n", 3, "backslash"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=\"x\" trailing\n", 3, "after the closing"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\"=quad:1\n", 3, "unknown value data"},
        MalformedCase{HEADER "[HKLM\\A]\nname=\"x\"\n", 3, "must start"},
        MalformedCase{HEADER "[HKLM\\A]\n\"a\" \"x\"\n", 3, "'='"},
        MalformedCase{HEADER "[HKLM\\A]\n\"\xC3\x28\"=\"x\"\n", 3, "UTF-8"}),
    vsp::test::PrintedName());

} // namespace
} // namespace vsp::test
