// Described settings through the real media: a description file loaded from disk, stored to
// the registry and to an INI file, and loaded back.

#include "applet/common/config_ex.h"
#include "applet/common/ini_exchange.h"
#include "applet/common/registry_exchange.h"
#include "applet/common/value_conversion.h"
#include "platform/machine/machine.h"
#include "platform/win32/profile.h"
#include "tests/settings/settings_test_support.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsp::test {
namespace {

// One group line and five items. The X= entries are initial values that SetUp replaces. Parity's
// option list lets the value 2 display as "Even". The F=* line marks Password, which the INI
// exchange leaves out.
constexpr char kDescription[] = "T=GROUP;D=Line;\n"
                                "T=INT;I=Baud;D=Baud rate;X=9600;C=EDIT/SPIN;"
                                "V=Baud<300 || Baud>115200 ? \"Out of range\" : \"\";\n"
                                "T=BYTE;I=Parity;X=1;C=STATIC;O=None/0/Odd/1/Even/2;\n"
                                "T=STRING;I=Name;X=Office;S=Parity==0 ? \"I\" : \"\";\n"
                                "T=BINARY;I=Key;X=0102ff;\n"
                                "T=STRING;I=Password;X=secret;F=*;\n";

class DescribedSettingsExchangeTest : public MachineTest {
protected:
    // Writes the description to a file in StateFolder and loads it twice. m_settings then gets
    // values that differ from the initial ones, and m_copy keeps the initial values so that a load
    // into it shows what came back. The registry key is opened once for every test.
    void SetUp() override {
        MachineTest::SetUp();
        std::string path = WriteFile(StateFolder().string(), "serial.sdf", kDescription);
        CString error;
        ASSERT_TRUE(m_settings.Load(path.c_str(), &error)) << error;
        ASSERT_TRUE(m_copy.Load(path.c_str(), &error)) << error;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Described", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
        // Values other than the description's initial ones.
        m_settings.SetInt("Baud", 19200);
        m_settings.SetInt("Parity", 2);
        m_settings.SetString("Name", "Lab 2");
        m_settings.SetString("Password", "changed");
        ASSERT_TRUE(
            ValueFromText("a0b1", m_settings.FindItem("Key")->GetValue()->GetData(), CFG_BINARY));
    }
    void TearDown() override {
        RegCloseKey(m_key);
        MachineTest::TearDown();
    }

    // Returns REG_NONE when the query does not set the type. The single-item test relies on this
    // for a value that was never stored.
    DWORD RegistryType(LPCSTR name) {
        DWORD type = REG_NONE;
        RegQueryValueExA(m_key, name, nullptr, &type, nullptr, nullptr);
        return type;
    }

    // Gives one text per item, in description order, with an empty string for an item without a
    // value, such as the group.
    std::vector<std::string> Texts(const CConfigEx& settings) {
        std::vector<std::string> texts;
        for (const auto& item : settings.GetItems())
            texts.push_back(item->GetValue() ? std::string(item->GetValue()->ToString()) : "");
        return texts;
    }

    CConfigEx m_settings;
    CConfigEx m_copy;
    HKEY m_key = nullptr;
};

TEST_F(DescribedSettingsExchangeTest, RegistryKeepsTypesAndEveryItem) {
    // Groups are no registry values; with the fail flag set they still do not fail it.
    CRegistryExchange store(TRUE, m_key, FALSE, TRUE);
    ASSERT_TRUE(store.Exchange(&m_settings));
    // Registry types follow item types: INT and BYTE become REG_DWORD, STRING becomes REG_SZ and
    // BINARY becomes REG_BINARY.
    EXPECT_EQ(RegistryType("Baud"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(RegistryType("Parity"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(RegistryType("Name"), static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(RegistryType("Key"), static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(RegistryType("Password"), static_cast<DWORD>(REG_SZ));

    CRegistryExchange load(FALSE, m_key, FALSE, TRUE);
    ASSERT_TRUE(load.Exchange(&m_copy));
    EXPECT_EQ(Texts(m_copy), Texts(m_settings));
    EXPECT_STREQ(m_copy.FindItem("Parity")->GetDisplayText(), "Even");
    // Parity is 2 after the load, so the status expression on Name yields an empty text.
    EXPECT_STREQ(m_copy.FindItem("Name")->EvalStatus(), "");
}

TEST_F(DescribedSettingsExchangeTest, IniSectionSkipsMarkedItems) {
    // The items are written to section "main" of described.ini.
    ASSERT_TRUE(m_settings.ExchangeIni(TRUE, "described.ini", "main", TRUE));
    char password[32];
    GetPrivateProfileStringA("main", "Password", "<missing>", password, sizeof password,
                             "described.ini");
    // The marked Password item was not written, so the lookup returns its default.
    EXPECT_STREQ(password, "<missing>");
    char baud[32];
    GetPrivateProfileStringA("main", "Baud", "", baud, sizeof baud, "described.ini");
    EXPECT_STREQ(baud, "19200");

    ASSERT_TRUE(m_copy.ExchangeIni(FALSE, "described.ini", "main", TRUE));
    std::vector<std::string> expected = Texts(m_settings);
    expected.back() = "secret"; // the marked item kept its own value
    EXPECT_EQ(Texts(m_copy), expected);
    EXPECT_EQ(m_copy.FindItem("Key")->GetValue()->Compare(m_settings.FindItem("Key")->GetValue()),
              -1); // binary values never compare equal...
    CString key;
    ValueToText(m_copy.FindItem("Key")->GetValue()->GetData(), &key, CFG_BINARY);
    EXPECT_STREQ(key, "a0b1"); // ...but came back whole
}

TEST_F(DescribedSettingsExchangeTest, SingleItemsAndTheFailRule) {
    CRegistryExchange store(TRUE, m_key, FALSE, FALSE);
    // A single item is stored by its identifier, and an unknown identifier returns false.
    EXPECT_TRUE(m_settings.ExchangeItem(&store, "Baud"));
    EXPECT_FALSE(m_settings.ExchangeItem(&store, "Nobody"));
    // Only Baud was stored, so Name has no registry value.
    EXPECT_EQ(RegistryType("Name"), static_cast<DWORD>(REG_NONE));

    // Loading with the fail flag: Parity is missing, so the walk stops there.
    CRegistryExchange load(FALSE, m_key, FALSE, TRUE);
    EXPECT_FALSE(load.Exchange(&m_copy));
    // Baud comes before Parity in the description, so it was loaded before the walk stopped.
    EXPECT_EQ(m_copy.GetInt("Baud", 0), 19200);
    CRegistryExchange tolerant(FALSE, m_key, FALSE, FALSE);
    // Without the fail flag the missing values are skipped and the walk succeeds.
    EXPECT_TRUE(tolerant.Exchange(&m_copy));
}

} // namespace
} // namespace vsp::test
