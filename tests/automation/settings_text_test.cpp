// The texts and lists of the settings record: address parsing and formatting, the port list's
// word search, port names, and the record's exchange with a device key.

#include "automation/address_text.h"
#include "automation/module_state.h"
#include "automation/port_device.h"
#include "automation/port_name.h"
#include "automation/port_settings.h"
#include "platform/win32/registry.h"
#include "platform/win32/setupapi.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace portman_test {
namespace {

using portman::DestinationAddress;

// One row of the address table: the input text, whether ParseAddress accepts it, whether the
// result is the MAC form, and the canonical text expected back; formatted is null for rows that
// fail.
struct AddressCase {
    const char* text;
    bool parses;
    bool mac;
    const char* formatted; // FormatAddress of the result
};

// Each row is parsed into a record whose port was preset to 77, which shows parsing touches only
// the address part. Accepted rows are then formatted, and that text is parsed again to check it
// gives the same Ethernet and IP fields.
TEST(AddressTextTest, ParseAndFormatTheAddressTexts) {
    const AddressCase cases[] = {
        {"00-0a-0B-1:2:3", true, true, "00:0a:0b:01:02:03"},
        {"00:0a:0b:01:02:03", true, true, "00:0a:0b:01:02:03"},
        {"0.1.2.3.4.5", true, true, "00:01:02:03:04:05"},
        {"0.1.2.3.4.5.", true, true, "00:01:02:03:04:05"}, // one separator may follow
        {"..2.3.4.5", true, true, "00:00:02:03:04:05"},    // empty decimal groups are 0
        {"1:2:3:4:5:6:", true, true, "01:02:03:04:05:06"},
        {"1:2:3:4:5:", false, false, nullptr}, // a sixth group cannot start at the end
        {"1:2:3:4:5:6:7", false, false, nullptr},
        {"123:2:3:4:5:6", false, false, nullptr}, // three hexadecimal digits
        {"1.2.3.4.5.256", false, false, nullptr},
        {"1.2.3", true, false, "1.2.3.0"},
        {"1.2", true, false, "1.2.0.0"},
        {"", true, false, "0.0.0.0"},
        {"192.168.1.10", true, false, "192.168.1.10"},
        {"1.2.3.4.", true, false, "1.2.3.4"},
        {"1.2.3.256", false, false, nullptr},
        {"1.2.3.4..", false, false, nullptr},
        {"1.2.3.4.5", false, false, nullptr}, // five decimal groups are neither form
        {"host", false, false, nullptr},
    };
    for (const AddressCase& c : cases) {
        DestinationAddress address;
        // A port value that parsing has no reason to set, so the later check can see it survived.
        address.port = 77;
        bool parsed = portman::ParseAddress(c.text, &address);
        EXPECT_EQ(parsed, c.parses) << c.text;
        if (!parsed) {
            // A refused text leaves the record as default-constructed, and its ip is the loopback
            // value.
            EXPECT_EQ(address.ip, portman::kLoopbackIp) << c.text; // unchanged
            continue;
        }
        EXPECT_EQ(address.macIpMapping, c.mac) << c.text;
        EXPECT_EQ(address.port, 77) << c.text;
        EXPECT_EQ(portman::FormatAddress(address), c.formatted) << c.text;
        // The MAC form leaves ip at its default; only the Ethernet bytes and the mapping flag
        // change.
        if (c.mac) {
            EXPECT_EQ(address.ip, portman::kLoopbackIp) << c.text;
        }
        // Round trip: "0.1.2.3.4.5" formats to "00:01:02:03:04:05", which parses as six
        // hexadecimal groups into the same ethernet bytes.
        DestinationAddress again;
        ASSERT_TRUE(portman::ParseAddress(portman::FormatAddress(address), &again)) << c.text;
        EXPECT_EQ(again.ethernet, address.ethernet) << c.text;
        EXPECT_EQ(again.ip, address.ip) << c.text;
    }
    DestinationAddress address;
    // A 260-character text is refused even though it is all digits.
    EXPECT_FALSE(portman::ParseAddress(std::string(260, '1'), &address));
    // The registry text of a MAC is six dot-separated decimal bytes without padding, the form the
    // dotted rows above parse back.
    EXPECT_EQ(portman::MacRegistryText({0, 10, 11, 1, 2, 255}), "0.10.11.1.2.255");
}

// FindPortInList gives the offset of the name's first character in the list. It matches without
// regard to case, and only where a blank, a tab or the list's end bounds the name. For example,
// "COM1" in " COM12 com1" is at 7, because the longer COM12 at 1 is skipped. An empty name or an
// empty list gives no position.
TEST(PortListTest, FindsWholeNamesWithoutRegardToCase) {
    struct ListCase {
        const char* name;
        const char* list;
        std::optional<size_t> position;
    };
    const ListCase cases[] = {
        {"COM12", " COM1 COM12", 6}, {"COM2", " COM1 COM12", std::nullopt},
        {"COM1", " COM12 com1", 7},  {"COM1", " COM12", std::nullopt},
        {"COM1", "\tCOM1", 1},       {"", " COM1", std::nullopt},
        {"COM1", "", std::nullopt},
    };
    for (const ListCase& c : cases)
        EXPECT_EQ(portman::FindPortInList(c.name, c.list), c.position)
            << c.name << " in " << c.list;
}

// The substitution list is edited by whole words: a name is added once, and every occurrence of
// it goes again while longer names and the blanks stay.
TEST(PortListTest, AddsAndRemovesWholeNames) {
    // list is the starting text; added and removed are the lists expected after AddToPortList and
    // after RemoveFromPortList on separate copies of it.
    struct EditCase {
        const char* list;
        const char* name;
        const char* added;
        const char* removed;
    };
    // Adding appends a blank and the name only when no whole-word match exists in any case, so "
    // com1" stays as it is. Removing cuts each match but keeps the blanks around it, which is why
    // " COM1 COM12 com1" becomes "  COM12 ".
    const EditCase cases[] = {
        {"", "COM1", " COM1", ""},
        {" COM12", "COM1", " COM12 COM1", " COM12"},
        {" com1", "COM1", " com1", " "},
        {" COM1 COM12 com1", "COM1", " COM1 COM12 com1", "  COM12 "},
    };
    // Both edits start from the original list, so the removal results do not depend on the add.
    for (const EditCase& c : cases) {
        std::string added = c.list;
        vspdevices::AddToPortList(&added, c.name);
        EXPECT_EQ(added, c.added) << c.name << " into " << c.list;
        std::string removed = c.list;
        vspdevices::RemoveFromPortList(&removed, c.name);
        EXPECT_EQ(removed, c.removed) << c.name << " out of " << c.list;
    }
}

// A name that Item and Remove would read as a position names another port: refused too.
TEST(PortNameTest, NamesThatCouldOpenOtherDevicesOrReadAsPositionsAreRefused) {
    // Valid names include the empty name, non-ASCII bytes, and mixes of digits and letters such as
    // "0x10" and "e3".
    for (const char* valid : {"COM1", "", "PORT_7", "com12", "Ge\xE4t", "7A", "x7", "0x10", "e3"})
        EXPECT_TRUE(portman::IsValidPortName(std::string_view(valid))) << valid;
    // Refused are names with blanks, path or drive separators, wildcard, quote or pipe characters,
    // or control characters. Also refused is any text that reads as a plain or signed integer, an
    // exponent or decimal number, or an "&H" literal.
    for (const char* invalid :
         {"COM 1", "..\\COM1", "a/b", "C:",  "x*", "x?", "\"x\"", "<x>", "a|b", "COM1\n",
          "\x01",  "0",        "7",   "007", "+7", "-1", "1e3",   "2.5", ".5",  "&H10"})
        EXPECT_FALSE(portman::IsValidPortName(std::string_view(invalid))) << invalid;
}

// The record against a device key of its own.
class SettingsExchangeTest : public vsp::test::MachineTest {
protected:
    // Each test gets a fresh Ports-class device info list with one generated device registered in
    // it. m_key is that device's global device key, where ExchangeDeviceRegistry's saves land.
    void SetUp() override {
        MachineTest::SetUp();
        portman::InitializeModule(nullptr);
        m_set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
        // DICD_GENERATE_ID makes "*VSP" the device ID and has SetupAPI generate the instance, so
        // each SetUp gets a device of its own.
        ASSERT_TRUE(SetupDiCreateDeviceInfoA(m_set, "*VSP", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                             DICD_GENERATE_ID, &m_device));
        // Registering makes the device persistent, so a device key can be created for it.
        ASSERT_TRUE(SetupDiRegisterDeviceInfo(m_set, &m_device, 0, nullptr, nullptr, nullptr));
        m_key = SetupDiCreateDevRegKeyA(m_set, &m_device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr,
                                        nullptr);
    }
    // The key is closed before the list is destroyed, and both happen before the base fixture's
    // teardown.
    void TearDown() override {
        RegCloseKey(m_key);
        SetupDiDestroyDeviceInfoList(m_set);
        MachineTest::TearDown();
    }
    // Writes a REG_BINARY value to m_key unless another key is given; the result is not checked.
    void SetBytes(const char* name, const std::vector<BYTE>& bytes, HKEY key = nullptr) {
        RegSetValueExA(key != nullptr ? key : m_key, name, 0, REG_BINARY, bytes.data(),
                       static_cast<DWORD>(bytes.size()));
    }
    // The size counts the terminating zero, as REG_SZ data is stored.
    void SetText(const char* name, const char* text) {
        RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
    }
    // True only when a subkey of that name under the device key can be opened for reading.
    bool HasSubkey(const std::string& name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(m_key, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    // Loads into a default-constructed record; a failed exchange is marked as a test failure, but
    // the record is still returned.
    portman::PortSettings Load() {
        portman::PortSettings record;
        EXPECT_TRUE(
            portman::ExchangeDeviceRegistry(&record, portman::Exchange::Load, m_set, &m_device));
        return record;
    }

    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    // cbSize is set, as SetupAPI requires before it accepts the structure.
    SP_DEVINFO_DATA m_device{sizeof(SP_DEVINFO_DATA)};
    HKEY m_key = nullptr;
};

// Only PortName is in the key, so the checks below show the values the loader supplies when the
// others are missing.
TEST_F(SettingsExchangeTest, AKeyWithOnlyANameLoadsTheDefaults) {
    SetText("PortName", "COM8");
    portman::PortSettings record = Load();
    portman::PortSettings defaults;
    portman::SetDefaults(&defaults, portman::PickName::No);
    EXPECT_EQ(record.portName, u"COM8");
    EXPECT_EQ(record.friendlyName, u"?"); // no friendly name property
    EXPECT_EQ(record.OnFly, defaults.OnFly);
    EXPECT_EQ(record.MaxLength, 255);
    EXPECT_EQ(record.destination.ip, portman::kLoopbackIp);
    EXPECT_EQ(record.destination.port, 1001);
    EXPECT_EQ(record.RoutingMode, 2u);
}

TEST_F(SettingsExchangeTest, ListsAndAddressesReadAsTheDriversWriteThem) {
    SetText("PortName", "COM8");
    // The six-group text alone makes the destination the MAC form, with no mapping value present.
    SetText("DestinationEthernet", "0.0.0.0.0.0"); // without DestinationMacIpMapping
    SetBytes("SwitchPrefix", std::vector<BYTE>(300, '#'));
    // Each entry takes five bytes: a character, then a four-byte count. So 17 bytes hold three
    // entries, and the last two bytes are dropped; the second entry is character 10 with count 2.
    SetBytes("EndChars", {13, 1, 0, 0, 0, 10, 2, 0, 0, 0, 3, 0, 0, 0, 0, 9, 9});
    portman::PortSettings record = Load();
    EXPECT_TRUE(record.destination.macIpMapping);
    EXPECT_TRUE(record.switchPrefix.empty()); // larger than 256 bytes: absent
    ASSERT_EQ(record.endChars.size(), 3u);    // 17 bytes: three entries
    EXPECT_EQ(record.endChars[1].character, 10);
    EXPECT_EQ(record.endChars[1].postCharCount, 2);

    // Keeps the three loaded entries, so saving writes 3 times 5 = 15 bytes and the two stray
    // bytes are not written back.
    record.endChars.resize(3);
    ASSERT_TRUE(
        portman::ExchangeDeviceRegistry(&record, portman::Exchange::Save, m_set, &m_device));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(m_key, "EndChars", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 15u);
}

// Destination0 to Destination4 and Destination6 exist before a save that writes only two
// destinations.
TEST_F(SettingsExchangeTest, SavingFewerDestinationsDeletesTheStaleOnesUpToAGap) {
    for (int n : {0, 1, 2, 3, 4, 6}) {
        HKEY subkey = nullptr;
        RegCreateKeyA(m_key, ("Destination" + std::to_string(n)).c_str(), &subkey);
        RegCloseKey(subkey);
    }
    portman::PortSettings record;
    portman::SetDefaults(&record, portman::PickName::No);
    record.portName = u"COM8";
    record.destinations.resize(2);
    // A distinct switchId on the second destination lets the reload show the saved data was read,
    // not the old subkey.
    record.destinations[1].switchId = {'B'};
    ASSERT_TRUE(
        portman::ExchangeDeviceRegistry(&record, portman::Exchange::Save, m_set, &m_device));
    // Saving two keeps subkeys 0 and 1 and deletes higher numbers one by one until the first
    // absent one, 5, so 6 is left.
    for (int n : {0, 1})
        EXPECT_TRUE(HasSubkey("Destination" + std::to_string(n))) << n;
    for (int n : {2, 3, 4})
        EXPECT_FALSE(HasSubkey("Destination" + std::to_string(n))) << n;
    EXPECT_TRUE(HasSubkey("Destination6")); // past the gap at 5
    // The reload counts only the consecutive subkeys from 0, so Destination6 is left out.
    portman::PortSettings loaded = Load();
    ASSERT_EQ(loaded.destinations.size(), 2u);
    EXPECT_EQ(loaded.destinations[1].switchId, std::vector<BYTE>{'B'});
    // A destination saved with the default port reads back as 1001, the same value the loader
    // gives when none is stored.
    EXPECT_EQ(loaded.destinations[1].address.port, 1001);
    EXPECT_EQ(loaded.friendlyName, u""); // the saved friendly name property
}

} // namespace
} // namespace portman_test
