/*
 * Checks the registry form of settings against a key created under HKEY_LOCAL_MACHINE for each
 * test. Each value type is stored in the registry type and byte layout that its CfgType form flags
 * choose, and is then loaded back. Loading truncates, zero-fills or refuses data that does not
 * fit, groups become subkeys of the root, and the exchange closes the handles it holds. Raw and
 * SetRaw read and plant registry data without going through the exchange, so the stored form is
 * checked apart from the loader. The whole-class tests run CConfig::Exchange through
 * CRegistryExchange, and the fail flag decides whether the first refused value ends the pass.
 */
#include "applet/common/byte_buffer.h"
#include "applet/common/registry_exchange.h"
#include "applet/common/value_conversion.h"
#include "platform/machine/machine.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/param_name.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

namespace vsp::test {
namespace {

// A key of its own under HKLM for each test.
class RegistryExchangeTest : public MachineTest {
protected:
    // The base SetUp runs first so that the machine exists before the key is created.
    // RegCreateKeyExA also opens the key if it is already there, and a failed ASSERT here stops
    // the test before its body runs.
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\SettingsTest", 0, nullptr,
                                  0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
    }
    // Closes in the reverse order of SetUp: the key handle goes before the machine is torn down.
    void TearDown() override {
        RegCloseKey(m_key);
        MachineTest::TearDown();
    }

    // The raw value: its registry type and bytes; type REG_NONE when missing.
    std::pair<DWORD, std::vector<BYTE>> Raw(LPCSTR name, HKEY key = nullptr) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        // The first query passes no buffer and only learns the size. A missing value returns
        // REG_NONE with no bytes, which is the form the table uses for a refused store.
        if (RegQueryValueExA(key ? key : m_key, name, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return {REG_NONE, {}};
        std::vector<BYTE> data(size);
        RegQueryValueExA(key ? key : m_key, name, nullptr, &type, data.data(), &size);
        // Trims to the size reported by the second query, which can be smaller than the first.
        data.resize(size);
        return {type, data};
    }
    // Writes the bytes exactly as given under any declared type, including empty data or a length
    // that does not match the type. This lets the load tests plant data the exchange itself would
    // never write.
    void SetRaw(LPCSTR name, DWORD type, std::vector<BYTE> data) {
        ASSERT_EQ(
            RegSetValueExA(m_key, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
    }

    // One value through ExchangeValue.
    BOOL Exchange(BOOL store, LPCSTR name, void* data, CfgType type) {
        // A fresh exchange for each call. m_key is passed as not owned (the third argument), so
        // the exchange leaves it open. The fail flag is off, so a refusal shows only in the
        // returned BOOL.
        CRegistryExchange exchange(store, m_key, FALSE, FALSE);
        return exchange.ExchangeValue(name, data, type, nullptr);
    }

    // Opened in SetUp and closed in TearDown; every exchange in these tests only borrows it.
    HKEY m_key = nullptr;
};

// Keeps the terminating NUL, as REG_SZ data holds it, so Bytes("") is a single zero byte.
std::vector<BYTE> Bytes(const char* text) {
    return std::vector<BYTE>(text, text + std::strlen(text) + 1);
}

struct FormCase {
    CfgType type;
    const char* text;       // the value, as its settings text
    DWORD registryType;     // REG_NONE: the store is refused
    std::vector<BYTE> data; // what the registry holds
};

// Prints the type in hexadecimal, then "_", then SafeLabel of the text. For "-5" the label part is
// "_2d5", because '-' is byte 0x2d.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << std::hex << c.type << '_' << SafeLabel(c.text);
}

class RegistryFormTest : public RegistryExchangeTest,
                         public ::testing::WithParamInterface<FormCase> {};

TEST_P(RegistryFormTest, StoresByTypeAndFormAndLoadsBack) {
    const FormCase& c = GetParam();
    AnyValue value;
    // The text is parsed first, so the value sits in whichever AnyValue member For picks for this
    // type code.
    ASSERT_TRUE(ValueFromText(c.text, value.For(c.type), c.type)) << c.text;
    BOOL stored = Exchange(TRUE, "Value", value.For(c.type), c.type);
    // A refused store must also leave nothing behind under the value name.
    if (c.registryType == REG_NONE) {
        EXPECT_FALSE(stored);
        EXPECT_EQ(Raw("Value").first, static_cast<DWORD>(REG_NONE));
        return;
    }
    ASSERT_TRUE(stored) << c.text;
    auto [registryType, data] = Raw("Value");
    EXPECT_EQ(registryType, c.registryType) << c.text;
    EXPECT_EQ(data, c.data) << c.text;

    // The two values are compared through ValueToText rather than byte by byte. That works in the
    // same way for numbers, texts and buffers, and it ignores the unused upper bytes of
    // AnyValue::number.
    AnyValue loaded;
    ASSERT_TRUE(Exchange(FALSE, "Value", loaded.For(c.type), c.type)) << c.text;
    CString text;
    ValueToText(loaded.For(c.type), &text, c.type);
    CString expected;
    ValueToText(value.For(c.type), &expected, c.type);
    EXPECT_STREQ(text, expected) << c.text;
}

// Numbers are stored little-endian in a REG_DWORD unless a CFG_STORE flag picks another form: 513
// is 0x0201, giving {1, 2, 0, 0}, or just {1, 2} in binary form. Doubles stay text even with
// CFG_STORE_DWORD, and their binary form holds the eight IEEE bytes of 2.5. A text stored as a
// DWORD must parse as a number, so "-2" becomes 0xFFFFFFFE and "abc" is refused. A byte buffer has
// no DWORD form.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryFormTest,
    ::testing::Values(
        FormCase{CFG_INT, "-5", REG_DWORD, {0xFB, 0xFF, 0xFF, 0xFF}},
        FormCase{CFG_CHAR, "-1", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        FormCase{CFG_BYTE, "255", REG_DWORD, {0xFF, 0, 0, 0}},
        FormCase{CFG_WORD | CFG_STORE_DWORD, "513", REG_DWORD, {1, 2, 0, 0}},
        FormCase{CFG_INT | CFG_STORE_TEXT, "-5", REG_SZ, Bytes("-5")},
        FormCase{CFG_DWORD | CFG_STORE_TEXT | CFG_IPADDR, "10.0.0.1", REG_SZ, Bytes("10.0.0.1")},
        FormCase{CFG_WORD | CFG_STORE_BINARY, "513", REG_BINARY, {1, 2}},
        FormCase{CFG_BYTE | CFG_STORE_BINARY, "7", REG_BINARY, {7}},
        FormCase{CFG_DOUBLE, "2.5", REG_SZ, Bytes("2.500000")},
        FormCase{CFG_DOUBLE | CFG_STORE_DWORD, "2.5", REG_SZ, Bytes("2.500000")},
        FormCase{CFG_DOUBLE | CFG_STORE_BINARY, "2.5", REG_BINARY, {0, 0, 0, 0, 0, 0, 4, 0x40}},
        FormCase{CFG_STRING, "text", REG_SZ, Bytes("text")},
        FormCase{CFG_STRING | CFG_STORE_TEXT, "", REG_SZ, Bytes("")},
        FormCase{CFG_STRING | CFG_STORE_DWORD, "-2", REG_DWORD, {0xFE, 0xFF, 0xFF, 0xFF}},
        FormCase{CFG_STRING | CFG_STORE_DWORD | CFG_HEX, "ff", REG_DWORD, {0xFF, 0, 0, 0}},
        FormCase{CFG_STRING | CFG_STORE_DWORD, "abc", REG_NONE, {}},
        FormCase{CFG_STRING | CFG_STORE_BINARY, "abc", REG_BINARY, {0x61, 0x62, 0x63}},
        FormCase{CFG_BINARY, "00ab", REG_BINARY, {0x00, 0xAB}},
        FormCase{CFG_BINARY, "", REG_BINARY, {}},
        FormCase{CFG_BINARY | CFG_STORE_TEXT, "00ab", REG_SZ, Bytes("00ab")},
        FormCase{CFG_BINARY | CFG_STORE_DWORD, "00ab", REG_NONE, {}},
        FormCase{CFG_INT | 0x040000, "1", REG_NONE, {}}),
    vsp::test::PrintedName());

TEST_F(RegistryExchangeTest, LoadingRefusesWhatDoesNotFit) {
    WORD word = 1;
    SetRaw("Big", REG_DWORD, {0x70, 0x11, 0x01, 0x00}); // 70000
    // A wider REG_DWORD loads into a WORD by truncation rather than refusal: 0x00011170 keeps
    // 0x1170, which is 4464.
    ASSERT_TRUE(Exchange(FALSE, "Big", &word, CFG_WORD));
    EXPECT_EQ(word, 70000 & 0xFFFF);

    // Short REG_DWORD data is zero-filled, not mixed with what was in memory.
    DWORD number = 0xFFFFFFFF;
    SetRaw("Short", REG_DWORD, {0x34, 0x12});
    // The two bytes become the low half, and the upper half is zero instead of the 0xFFFF that was
    // there before.
    ASSERT_TRUE(Exchange(FALSE, "Short", &number, CFG_DWORD));
    EXPECT_EQ(number, 0x1234u);

    // Empty data, as a hand-edited registry file may hold it, is zero and the empty text.
    number = 0xFFFFFFFF;
    SetRaw("EmptyNumber", REG_DWORD, {});
    ASSERT_TRUE(Exchange(FALSE, "EmptyNumber", &number, CFG_DWORD));
    EXPECT_EQ(number, 0u);
    CString empty("kept");
    SetRaw("EmptyText", REG_SZ, {});
    ASSERT_TRUE(Exchange(FALSE, "EmptyText", &empty, CFG_STRING));
    EXPECT_STREQ(empty, "");

    // A value of the wrong registry type counts as absent.
    int integer = 42;
    // An int's default form is REG_DWORD, so a REG_SZ "5" is not read as text. The load fails in
    // the same way as a missing value does, and integer keeps 42.
    SetRaw("Text", REG_SZ, Bytes("5"));
    EXPECT_FALSE(Exchange(FALSE, "Text", &integer, CFG_INT));
    EXPECT_FALSE(Exchange(FALSE, "Missing", &integer, CFG_INT));
    SetRaw("Number", REG_DWORD, {5, 0, 0, 0});
    CString text("kept");
    // The reverse case: a string's default form is REG_SZ, so a REG_DWORD under that name is
    // refused and text keeps "kept".
    EXPECT_FALSE(Exchange(FALSE, "Number", &text, CFG_STRING));
    EXPECT_EQ(integer, 42);
    EXPECT_STREQ(text, "kept");

    // Binary data shorter than the value, or text without a number, fails; a text that starts
    // with a number loads that number.
    number = 9;
    SetRaw("ThreeBytes", REG_BINARY, {1, 2, 3});
    // Three bytes cannot fill a four-byte DWORD, so the load fails instead of padding.
    EXPECT_FALSE(Exchange(FALSE, "ThreeBytes", &number, CFG_DWORD | CFG_STORE_BINARY));
    SetRaw("Word", REG_SZ, Bytes("monkeys"));
    EXPECT_FALSE(Exchange(FALSE, "Word", &number, CFG_DWORD | CFG_STORE_TEXT));
    EXPECT_EQ(number, 9u);
    SetRaw("Counted", REG_SZ, Bytes("12 monkeys"));
    // Only the leading number of the text is read: "12 monkeys" gives 12, while "monkeys" above
    // has no digit and fails.
    ASSERT_TRUE(Exchange(FALSE, "Counted", &number, CFG_DWORD | CFG_STORE_TEXT));
    EXPECT_EQ(number, 12u);

    // Texts are read whole, up to their first NUL.
    std::string longText(5000, 'x');
    SetRaw("Long", REG_SZ, Bytes(longText.c_str()));
    // The full 5000 characters come back, so a long text is not cut to a fixed read size.
    ASSERT_TRUE(Exchange(FALSE, "Long", &text, CFG_STRING));
    EXPECT_EQ(text.GetLength(), 5000);
    SetRaw("Embedded", REG_BINARY, {'a', 'b', 0, 'c'});
    // Binary data loaded as a string ends at the first NUL, so {'a','b',0,'c'} gives "ab".
    ASSERT_TRUE(Exchange(FALSE, "Embedded", &text, CFG_STRING | CFG_STORE_BINARY));
    EXPECT_STREQ(text, "ab");
    SetRaw("Hex", REG_DWORD, {0xFF, 0, 0, 0});
    // With CFG_HEX, a DWORD loaded into a string is printed in hexadecimal: 255 becomes "ff".
    ASSERT_TRUE(Exchange(FALSE, "Hex", &text, CFG_STRING | CFG_STORE_DWORD | CFG_HEX));
    EXPECT_STREQ(text, "ff");

    CByteBuffer buffer;
    // CFG_GROUP has no value form, so exchanging it as a value always fails.
    EXPECT_FALSE(Exchange(FALSE, "Group", &buffer, CFG_GROUP));
}

TEST_F(RegistryExchangeTest, GroupsAreSubkeysOfTheRoot) {
    CRegistryExchange exchange(TRUE, m_key, FALSE, FALSE);
    EXPECT_TRUE(exchange.IsOpen());
    EXPECT_FALSE(exchange.GroupExists("Destination0"));
    // Without the create flag, opening a missing group fails and the current key stays at the
    // root, as the next line checks.
    EXPECT_FALSE(exchange.OpenGroup("Destination0", FALSE));
    EXPECT_EQ(exchange.GetCurrentKey(), m_key);
    ASSERT_TRUE(exchange.OpenGroup("Destination0", TRUE));
    EXPECT_TRUE(exchange.GroupExists("Destination0"));
    int value = 7;
    ASSERT_TRUE(exchange.ExchangeValue("Port", &value, CFG_INT, nullptr));
    // A null name returns to the root, so "Root" lands beside Destination0 and not inside it.
    ASSERT_TRUE(exchange.OpenGroup(nullptr, TRUE));
    ASSERT_TRUE(exchange.ExchangeValue("Root", &value, CFG_INT, nullptr));

    HKEY group = nullptr;
    // Opens the subkey directly to show that Port was written there and not at the root.
    ASSERT_EQ(RegOpenKeyExA(m_key, "Destination0", 0, KEY_READ, &group), ERROR_SUCCESS);
    EXPECT_EQ(Raw("Port", group).first, static_cast<DWORD>(REG_DWORD));
    RegCloseKey(group);
    EXPECT_EQ(Raw("Port").first, static_cast<DWORD>(REG_NONE));
    EXPECT_EQ(Raw("Root").first, static_cast<DWORD>(REG_DWORD));

    ASSERT_TRUE(exchange.OpenGroup("Destination0", FALSE));
    // The group can be deleted while it is the current group. A second delete fails because the
    // subkey is gone.
    EXPECT_TRUE(exchange.DeleteGroup("Destination0"));
    EXPECT_FALSE(exchange.GroupExists("Destination0"));
    EXPECT_FALSE(exchange.DeleteGroup("Destination0"));
}

TEST_F(RegistryExchangeTest, AttachClosesWhatItHolds) {
    // Counts the open handles before the test, so a key left open by the exchange would show up as
    // a difference at the end.
    size_t handles = TheMachine().GetRegistry().UserHandles().Count();
    HKEY root = nullptr;
    // Opening the empty subpath gives a second handle to the same key, which the exchange can own
    // and close without touching m_key.
    ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    {
        // The third argument TRUE hands ownership of root to the exchange.
        CRegistryExchange exchange(TRUE, root, TRUE, FALSE);
        ASSERT_TRUE(exchange.OpenGroup("Child", TRUE));
        HKEY other = nullptr;
        ASSERT_EQ(RegOpenKeyExA(m_key, "", 0, KEY_ALL_ACCESS, &other), ERROR_SUCCESS);
        // Attach replaces the mode, root, ownership and fail flag all at once. The old root and
        // the open group's key are closed, and the new root becomes the current key.
        ASSERT_TRUE(exchange.Attach(FALSE, other, TRUE, TRUE));
        EXPECT_FALSE(exchange.IsStoring());
        EXPECT_TRUE(exchange.FailsOnError());
        EXPECT_EQ(exchange.GetCurrentKey(), other);
    }
    // Both roots and the group's key were closed.
    EXPECT_EQ(TheMachine().GetRegistry().UserHandles().Count(), handles);
    {
        CRegistryExchange exchange(TRUE, m_key, FALSE, FALSE);
        ASSERT_TRUE(exchange.OpenGroup("Child", TRUE));
        // Opening a second group while one is open, then returning to the root, must not leak the
        // key of the group opened earlier.
        ASSERT_TRUE(exchange.OpenGroup("Other", TRUE));
        ASSERT_TRUE(exchange.OpenGroup(nullptr, TRUE));
        EXPECT_TRUE(exchange.GroupExists("Child"));
    }
    // A root the exchange does not own stays open; the groups' keys are closed.
    EXPECT_EQ(TheMachine().GetRegistry().UserHandles().Count(), handles);
}

// A hand-written settings class of every helper.
class CSample : public CConfig {
public:
    // The order of calls matters to the fail-flag test: a refused Int stops the pass before Text
    // and Bytes are reached.
    void Exchange(CConfigExchange* exchange) override {
        CFX_Word(exchange, "Word", &word);
        CFX_DWord(exchange, "Address", &address, CFG_IPADDR | CFG_STORE_TEXT);
        CFX_Int(exchange, "Int", &integer);
        // Runs right after Int is exchanged, so a loaded value outside 0 to 2 is clamped before
        // the pass moves on.
        CFV_MinMax(exchange, &integer, 0, 2);
        CFX_String(exchange, "Text", &text);
        CFX_Binary(exchange, "Bytes", &bytes);
    }

    WORD word = 0;
    DWORD address = 0;
    int integer = 0;
    CString text;
    CByteBuffer bytes;
};

TEST_F(RegistryExchangeTest, HandWrittenSettingsRoundTrip) {
    CSample sample;
    sample.word = 513;
    sample.address = 0xC0A80001;
    sample.integer = 2;
    sample.text = "hello";
    const BYTE bytes[] = {1, 2, 3};
    sample.bytes.Assign(bytes, 3);
    // The fail flag is on, so any refused value would make Exchange return FALSE here.
    CRegistryExchange store(TRUE, m_key, FALSE, TRUE);
    ASSERT_TRUE(store.Exchange(&sample));
    EXPECT_EQ(Raw("Address").second, Bytes("192.168.0.1"));
    EXPECT_EQ(Raw("Bytes").first, static_cast<DWORD>(REG_BINARY));

    CSample loaded;
    CRegistryExchange load(FALSE, m_key, FALSE, TRUE);
    ASSERT_TRUE(load.Exchange(&loaded));
    EXPECT_EQ(loaded.word, 513);
    EXPECT_EQ(loaded.address, 0xC0A80001u);
    EXPECT_EQ(loaded.integer, 2);
    EXPECT_STREQ(loaded.text, "hello");
    EXPECT_EQ(loaded.bytes, sample.bytes);
}

TEST_F(RegistryExchangeTest, FailFlagStopsAtTheFirstBadValue) {
    SetRaw("Word", REG_DWORD, {9, 0, 0, 0});
    SetRaw("Address", REG_SZ, Bytes("10.0.0.1"));
    // Int's default form is REG_DWORD, so this REG_SZ value counts as absent whatever its text
    // says.
    SetRaw("Int", REG_SZ, Bytes("not a DWORD"));
    SetRaw("Text", REG_SZ, Bytes("later"));

    CSample sample;
    CRegistryExchange failing(FALSE, m_key, FALSE, TRUE);
    // With the fail flag on, the pass stops at Int.
    EXPECT_FALSE(failing.Exchange(&sample));
    EXPECT_EQ(sample.word, 9);              // exchanged before the failure, kept
    EXPECT_EQ(sample.address, 0x0A000001u); // idem
    EXPECT_STREQ(sample.text, "");          // after it: not loaded

    CSample lenient;
    CRegistryExchange tolerant(FALSE, m_key, FALSE, FALSE);
    // With the flag off, the refused Int and the missing Bytes are passed over, Text after them
    // still loads, and integer keeps its initial 0.
    EXPECT_TRUE(tolerant.Exchange(&lenient));
    EXPECT_STREQ(lenient.text, "later");
    EXPECT_EQ(lenient.integer, 0);
}

TEST(MinMax, ClampsOnlyWhenLoading) {
    // An exchange that reports success and touches nothing, so only CFV_MinMax can change the
    // value.
    struct CNullExchange : CConfigExchange {
        using CConfigExchange::CConfigExchange;
        BOOL ExchangeValue(LPCSTR, void*, CfgType, CConfigValue*) override { return TRUE; }
    };
    // The arguments are the storing flag and the fail flag. When storing, CFV_MinMax leaves an
    // out-of-range value as it is.
    CNullExchange load(FALSE, FALSE);
    CNullExchange store(TRUE, FALSE);
    int value = 7;
    CFV_MinMax(&load, &value, 0, 2);
    EXPECT_EQ(value, 2);
    value = -1;
    CFV_MinMax(&load, &value, 0, 2);
    EXPECT_EQ(value, 0);
    value = 7;
    CFV_MinMax(&store, &value, 0, 2);
    EXPECT_EQ(value, 7);
}

} // namespace
} // namespace vsp::test
