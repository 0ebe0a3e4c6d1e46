// The registry at the platform's limits: depth, name and value sizes, control characters, and
// trees and keys large enough that a walk by recursion or a lookup by scanning would show.

#include "platform/base/text.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>

#include <functional>
#include <ostream>
#include <string>

namespace vsp::test {
namespace {

using KeyPtr = Registry::KeyPtr;

constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxData = 1024 * 1024;
constexpr size_t kMaxValues = 65536;
constexpr size_t kMaxSize = 64u << 20;

// "HKEY_LOCAL_MACHINE\A\A..." with `levels` components below the hive; the hive is level 1.
std::string DeepSection(size_t levels, const std::string& name = "A") {
    std::string path = "HKEY_LOCAL_MACHINE";
    for (size_t i = 0; i < levels; ++i)
        path += "\\" + name;
    return path;
}

std::string RegText(const std::string& body) {
    return "Windows Registry Editor Version 5.00\n\n" + body;
}

// Runs `work` on a thread with a small stack: a walk that recursed once per level of a tree
// at the depth limit would not fit in it.
void OnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 128 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(RegistryLimits, KeysGoDownTo512LevelsAndNoFurther) {
    Registry registry;
    KeyPtr machine = registry.HiveKey(Registry::Hive::LocalMachine); // level 1
    std::u16string path = u"A";
    for (size_t level = 3; level <= kMaxDepth; ++level)
        path += u"\\A";
    KeyPtr deepest;
    ASSERT_EQ(registry.CreateKey(machine, path, deepest), RegistryStatus::Success);
    KeyPtr tooDeep;
    EXPECT_EQ(registry.CreateKey(deepest, u"B", tooDeep), RegistryStatus::TooDeep);
    // A path that would end too deep creates none of its keys.
    KeyPtr middle;
    ASSERT_EQ(registry.OpenKey(machine, path.substr(0, 2 * 200 - 1), middle),
              RegistryStatus::Success);
    std::u16string tail = u"N";
    for (size_t i = 0; i < 400; ++i)
        tail += u"\\N";
    EXPECT_EQ(registry.CreateKey(middle, tail, tooDeep), RegistryStatus::TooDeep);
    EXPECT_EQ(registry.OpenKey(middle, u"N", tooDeep), RegistryStatus::NotFound);
}

struct RefusedText {
    const char* name;
    std::string body;
    int line;
    const char* words;
};

void PrintTo(const RefusedText& c, std::ostream* out) {
    *out << c.name;
}

class RefusedImport : public ::testing::TestWithParam<RefusedText> {};

TEST_P(RefusedImport, NamesTheFileAndLineAndChangesNothing) {
    const RefusedText& c = GetParam();
    Registry registry;
    std::string before = registry.Export();
    try {
        registry.Import(RegText(c.body), "limits.reg");
        FAIL() << "accepted";
    } catch (const RegistryFileError& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("limits.reg:" + std::to_string(c.line) + ": "), std::string::npos)
            << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
        EXPECT_LT(message.size(), 300u) << "a message quotes at most a piece of the input";
    }
    EXPECT_EQ(registry.Export(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedImport,
    ::testing::Values(
        RefusedText{"OneLevelTooDeep", "[" + DeepSection(kMaxDepth) + "]\n", 3, "levels deep"},
        RefusedText{"AMillionLevels", "[" + DeepSection(1000000) + "]\n", 3, "levels deep"},
        RefusedText{"TooDeepBelowClassesRoot",
                    "[HKEY_CLASSES_ROOT" + DeepSection(kMaxDepth - 2).substr(18) + "]\n", 3,
                    "levels deep"},
        RefusedText{"KeyNameOf256", "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 3,
                    "invalid key name"},
        RefusedText{"EscapeInKeyName", "[HKEY_LOCAL_MACHINE\\A\x1B[2J]\n", 3, "invalid key name"},
        // A NUL does not end the message: it is shown escaped, and all of the message follows.
        RefusedText{"NulInKeyName", std::string("[HKEY_LOCAL_MACHINE\\A") + '\0' + "B]\n", 3,
                    "invalid key name \"A\\x00B\" (1 to 255 characters"},
        RefusedText{"MoreValuesThanAKeyHolds",
                    [] {
                        std::string text = "[HKEY_LOCAL_MACHINE\\A]\n";
                        for (size_t i = 0; i <= kMaxValues; ++i)
                            text += "\"" + std::to_string(i) + "\"=dword:0\n";
                        return text;
                    }(),
                    3 + static_cast<int>(kMaxValues) + 1, "more than 65536 values"},
        RefusedText{"BellInValueName", "[HKEY_LOCAL_MACHINE\\A]\n\"a\x07\"=\"x\"\n", 4,
                    "invalid value name"},
        RefusedText{"ValueNameOf16384",
                    "[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16384, 'v') + "\"=\"x\"\n", 4,
                    "invalid value name"},
        RefusedText{"HexDataOver1MB",
                    [] {
                        std::string data = "[HKEY_LOCAL_MACHINE\\A]\n\"big\"=hex:00";
                        for (size_t i = 1; i <= kMaxData; ++i)
                            data += ",00";
                        return data + "\n";
                    }(),
                    4, "larger than the registry allows"},
        RefusedText{"TextOver1MB",
                    "[HKEY_LOCAL_MACHINE\\A]\n\"big\"=\"" + std::string(kMaxData / 2, 't') + "\"\n",
                    4, "larger than the registry allows"}),
    [](const ::testing::TestParamInfo<RefusedText>& info) { return info.param.name; });

TEST(RegistryLimits, TheLimitsThemselvesAreAccepted) {
    Registry registry;
    std::string data = "hex:00";
    for (size_t i = 1; i < kMaxData; ++i)
        data += ",00";
    registry.Import(RegText("[" + DeepSection(kMaxDepth - 1) + "]\n\"" + std::string(16383, 'v') +
                            "\"=" + data + "\n[HKEY_LOCAL_MACHINE\\" + std::string(255, 'k') +
                            "]\n"),
                    "limits.reg");
    KeyPtr key;
    ASSERT_EQ(registry.OpenPath(Utf16(DeepSection(kMaxDepth - 1)), key), RegistryStatus::Success);
    RegistryValue value;
    ASSERT_EQ(registry.GetValue(key, std::u16string(16383, u'v'), value), RegistryStatus::Success);
    EXPECT_EQ(value.data.size(), kMaxData);
    EXPECT_EQ(
        registry.SetValue(key, u"more", RegistryValue::Binary(std::vector<UCHAR>(kMaxData + 1))),
        RegistryStatus::ValueTooLarge);
}

TEST(RegistryLimits, ControlCharactersStayOutOfNamesAndOutOfTheExport) {
    Registry registry;
    KeyPtr key;
    ASSERT_EQ(registry.CreatePath(u"HKLM\\Software\\Plain", key), RegistryStatus::Success);
    KeyPtr refused;
    EXPECT_EQ(registry.CreateKey(key, u"Escape\x1B[31m", refused), RegistryStatus::InvalidName);
    EXPECT_EQ(registry.CreateKey(key, u"C1\u009B", refused), RegistryStatus::InvalidName);
    EXPECT_EQ(registry.SetValue(key, u"Bell\a", RegistryValue::Dword(1)),
              RegistryStatus::InvalidName);
    // Data may hold anything: text with control characters is written as hex(1) bytes, which
    // give it back exactly and put no control character on a terminal.
    RegistryValue text = RegistryValue::String(u"owner\x1B]0;title\a\u0085");
    ASSERT_EQ(registry.SetValue(key, u"Owner", text), RegistryStatus::Success);
    std::string exported = registry.Export();
    for (char c : exported)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    EXPECT_NE(exported.find("\"Owner\"=hex(1):"), std::string::npos) << exported;
    Registry copy;
    copy.Import(exported, "copy");
    KeyPtr copied;
    ASSERT_EQ(copy.OpenPath(u"HKLM\\Software\\Plain", copied), RegistryStatus::Success);
    RegistryValue back;
    ASSERT_EQ(copy.GetValue(copied, u"owner", back), RegistryStatus::Success);
    EXPECT_EQ(back, text);
}

// A tree at the depth limit is imported, exported, loaded again, deleted and destroyed on a
// small stack.
TEST(RegistryLimits, ATreeAtTheDepthLimitIsWalkedWithoutRecursion) {
    OnSmallStack([] {
        std::string text =
            RegText("[" + DeepSection(kMaxDepth - 1, "D") + "]\n\"leaf\"=dword:00000001\n");
        auto registry = std::make_unique<Registry>();
        registry->Import(text, "deep.reg");
        std::string exported = registry->Export();
        Registry copy;
        copy.Import(exported, "copy");
        EXPECT_EQ(copy.Export(), exported);
        KeyPtr top;
        ASSERT_EQ(copy.OpenPath(u"HKLM\\D", top), RegistryStatus::Success);
        EXPECT_EQ(copy.DeleteTree(top), RegistryStatus::Success);
        EXPECT_TRUE(copy.IsDeleted(top));
        registry.reset();
    });
}

TEST(RegistryLimits, ManyValuesKeepTheirOrderAndAreFoundByNameAfterDeletions) {
    Registry registry;
    KeyPtr key;
    ASSERT_EQ(registry.CreatePath(u"HKLM\\Software\\Many", key), RegistryStatus::Success);
    constexpr ULONG kValues = 10000;
    for (ULONG i = 0; i < kValues; ++i)
        ASSERT_EQ(
            registry.SetValue(key, u"Value" + Utf16(std::to_string(i)), RegistryValue::Dword(i)),
            RegistryStatus::Success);
    // Every 50th value goes; a name in other letters replaces a value in place.
    for (ULONG i = 0; i < kValues; i += 50)
        ASSERT_EQ(registry.DeleteValue(key, u"VALUE" + Utf16(std::to_string(i))),
                  RegistryStatus::Success);
    ASSERT_EQ(registry.SetValue(key, u"vALUE1", RegistryValue::Dword(0xFFFF)),
              RegistryStatus::Success);
    ULONG index = 0;
    for (ULONG i = 0; i < kValues; ++i) {
        if (i % 50 == 0)
            continue;
        std::u16string name;
        RegistryValue value;
        ASSERT_EQ(registry.EnumerateValue(key, index++, name, value), RegistryStatus::Success);
        EXPECT_EQ(name, u"Value" + Utf16(std::to_string(i)));
        EXPECT_EQ(value.AsDword(), i == 1 ? 0xFFFFu : i);
        RegistryValue found;
        ASSERT_EQ(registry.GetValue(key, u"value" + Utf16(std::to_string(i)), found),
                  RegistryStatus::Success);
        EXPECT_EQ(found, value);
    }
    std::u16string name;
    RegistryValue value;
    EXPECT_EQ(registry.EnumerateValue(key, index, name, value), RegistryStatus::NoMoreItems);
    EXPECT_EQ(registry.GetValue(key, u"Value0", value), RegistryStatus::NotFound);
}

TEST(RegistryLimits, SubkeysEnumerateByIndexAsTheyAreWhenAsked) {
    Registry registry;
    KeyPtr key;
    ASSERT_EQ(registry.CreatePath(u"HKLM\\Software\\Enum", key), RegistryStatus::Success);
    for (const char16_t* name : {u"b", u"d", u"a", u"e", u"c"}) {
        KeyPtr subkey;
        ASSERT_EQ(registry.CreateKey(key, name, subkey), RegistryStatus::Success);
    }
    auto at = [&](ULONG index) {
        std::u16string name;
        RegistryStatus status = registry.EnumerateSubkey(key, index, name);
        return status == RegistryStatus::Success ? name : u"<none>";
    };
    EXPECT_EQ(at(0), u"a");
    EXPECT_EQ(at(1), u"b");
    EXPECT_EQ(at(2), u"c");
    // Changes between two steps of an enumeration show at once.
    KeyPtr removed;
    ASSERT_EQ(registry.OpenKey(key, u"a", removed), RegistryStatus::Success);
    ASSERT_EQ(registry.DeleteKey(removed), RegistryStatus::Success);
    EXPECT_EQ(at(2), u"d");
    KeyPtr added;
    ASSERT_EQ(registry.CreateKey(key, u"A0", added), RegistryStatus::Success);
    EXPECT_EQ(at(3), u"d");
    EXPECT_EQ(at(0), u"A0");
    EXPECT_EQ(at(4), u"e");
    EXPECT_EQ(at(5), u"<none>");
}

} // namespace
} // namespace vsp::test

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's count of the bytes in use (its allocator replaces malloc's bookkeeping).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vsp::test {
namespace {

// The bytes the process has allocated and not freed.
size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The memory of a value is about its name and its data: a file of many small values must not
// take many times its own size, at every boot again.
TEST(RegistryLimits, AValueCostsLittleMoreThanItsNameAndData) {
    constexpr size_t kValues = 50000;
    std::string text = RegText("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Many]\n");
    for (size_t i = 0; i < kValues; ++i)
        text += "\"v" + std::to_string(100000 + i) + "\"=\"\"\n";
    Registry registry;
    size_t before = AllocatedBytes();
    registry.Import(text, "many.reg");
    size_t after = AllocatedBytes();
    // A name of 7 characters and a NUL of data are 16 bytes; with what keeps and finds each
    // value, under 96 (a value and its index entry each in a block of its own took over 100).
    EXPECT_LT((after - before) / kValues, 96u) << after - before;
    KeyPtr key;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\SOFTWARE\\Many", key), RegistryStatus::Success);
    RegistryValue value;
    EXPECT_EQ(registry.GetValue(key, u"V149999", value), RegistryStatus::Success);
    EXPECT_EQ(value, RegistryValue::String(u""));
}

// A key holds 65536 values at most, however they come: in one section, in several, or added to
// those it has. An import past that is refused whole, before anything changes.
TEST(RegistryLimits, AKeyHoldsAtMost65536Values) {
    auto values = [](size_t first, size_t count) {
        std::string text;
        for (size_t i = first; i < first + count; ++i)
            text += "\"" + std::to_string(i) + "\"=dword:1\n";
        return text;
    };
    Registry registry;
    registry.Import(RegText("[HKEY_LOCAL_MACHINE\\Full]\n" + values(0, kMaxValues)), "full.reg");
    KeyPtr key;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\Full", key), RegistryStatus::Success);
    EXPECT_EQ(registry.SetValue(key, u"one more", RegistryValue::Dword(1)),
              RegistryStatus::RegistryFull);
    // A value it has may still change.
    EXPECT_EQ(registry.SetValue(key, u"7", RegistryValue::Dword(2)), RegistryStatus::Success);
    std::string before = registry.Export();
    for (const std::string& body :
         {std::string("[HKEY_LOCAL_MACHINE\\Full]\n\"new\"=dword:1\n"),
          "[HKEY_LOCAL_MACHINE\\Half]\n" + values(0, kMaxValues / 2) +
              "[HKEY_LOCAL_MACHINE\\Other]\n[HKEY_LOCAL_MACHINE\\Half]\n" +
              values(kMaxValues, kMaxValues / 2 + 1)}) {
        try {
            registry.Import(RegText(body), "more.reg");
            ADD_FAILURE() << "accepted";
        } catch (const RegistryFileError& e) {
            EXPECT_NE(std::string(e.what()).find("more than 65536 values"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(registry.Export(), before);
    }
}

// The registry holds 64 MB at most, counted as its hive would store it. Past that a value or a
// key is refused, and so is an import, before it changes anything.
TEST(RegistryLimits, TheRegistryHoldsAtMost64MB) {
    Registry registry;
    KeyPtr key;
    ASSERT_EQ(registry.CreatePath(u"HKLM\\Software\\Big", key), RegistryStatus::Success);
    std::vector<UCHAR> megabyte(kMaxData);
    size_t stored = 0;
    for (; stored < kMaxSize / kMaxData; ++stored)
        if (registry.SetValue(key, Utf16(std::to_string(stored)),
                              RegistryValue::Binary(megabyte)) != RegistryStatus::Success)
            break;
    EXPECT_EQ(stored, kMaxSize / kMaxData - 1) << "the keys and names take the rest";
    KeyPtr refused;
    EXPECT_EQ(registry.SetValue(key, u"last", RegistryValue::Binary(megabyte)),
              RegistryStatus::RegistryFull);
    auto hexValue = [](const std::string& name, size_t bytes) {
        std::string text = "\"" + name + "\"=hex:00";
        for (size_t i = 1; i < bytes; ++i)
            text += ",00";
        return text + "\n";
    };
    try {
        registry.Import(RegText("[HKEY_LOCAL_MACHINE\\Software\\Small]\n\"kept\"=dword:1\n" +
                                hexValue("a", 600 * 1024) + hexValue("b", 600 * 1024)),
                        "big.reg");
        ADD_FAILURE() << "accepted";
    } catch (const RegistryFileError& e) {
        EXPECT_NE(std::string(e.what()).find("big.reg:6: the registry would grow past 64 MB"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(registry.OpenPath(u"HKLM\\Software\\Small", refused), RegistryStatus::NotFound);
    RegistryKeyInfo info;
    ASSERT_EQ(registry.QueryInfo(key, info), RegistryStatus::Success);
    EXPECT_EQ(info.values, stored);
    EXPECT_EQ(info.subkeys, 0u);
    // What fits is taken; what is deleted makes room again.
    registry.Import(RegText("[HKEY_LOCAL_MACHINE\\Software\\Small]\n" + hexValue("a", 600 * 1024)),
                    "fits.reg");
    EXPECT_EQ(registry.CreateKey(key, u"Another", refused), RegistryStatus::Success);
    ASSERT_EQ(registry.DeleteValue(key, u"0"), RegistryStatus::Success);
    EXPECT_EQ(registry.SetValue(key, u"last", RegistryValue::Binary(megabyte)),
              RegistryStatus::Success);
    ASSERT_EQ(registry.DeleteTree(key), RegistryStatus::Success);
    registry.Import(RegText("[HKEY_LOCAL_MACHINE\\Software\\Small]\n" + hexValue("b", 600 * 1024)),
                    "fits.reg");
}

// A file in UTF-16 (as the editor writes them) that is damaged is refused with its line, as any
// damaged file is: nothing is mended into text the file did not hold.
TEST(RegistryText, DamagedUtf16IsRefusedWithItsLine) {
    auto wide = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    const std::u16string head =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\W]\r\n";
    struct Case {
        std::string bytes;
        const char* words;
    };
    for (const Case& c : {
             Case{wide(head + u"\"a\"=\"x\xD800y\"\r\n"),
                  "wide.reg:4: the UTF-16 text holds half of "
                  "a surrogate pair (0xD800)"},
             Case{wide(head + u"\"a\"=\"x\xDC00\"\r\n"), "wide.reg:4: the UTF-16 text holds half "
                                                         "of a surrogate pair (0xDC00)"},
             Case{wide(head + u"\"a\"=\"x\xD800"), "wide.reg:4: the UTF-16 text holds half"},
             Case{wide(head + u"\"a\"=\"x\"\r\n") + "\x41",
                  "wide.reg:5: the UTF-16 text ends in half a character"},
         }) {
        Registry registry;
        std::string before = registry.Export();
        try {
            registry.Import(c.bytes, "wide.reg");
            ADD_FAILURE() << c.words;
        } catch (const RegistryFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
        EXPECT_EQ(registry.Export(), before);
    }
    // A whole pair is one character, and a file without damage is taken.
    Registry registry;
    registry.Import(wide(head + u"\"a\"=\"x\U0001F600\"\r\n"), "wide.reg");
    KeyPtr key;
    ASSERT_EQ(registry.OpenPath(u"HKLM\\W", key), RegistryStatus::Success);
    RegistryValue value;
    ASSERT_EQ(registry.GetValue(key, u"a", value), RegistryStatus::Success);
    EXPECT_EQ(value, RegistryValue::String(u"x\U0001F600"));
}

} // namespace
} // namespace vsp::test
