// The address book in the registry under HKLM\Software\OMBREL\Scoutel.

#include "applet/ds/ds_list.h"
#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr char kScoutelKey[] = "Software\\OMBREL\\Scoutel";

class AddressBookTest : public vsp::test::MachineTest {
protected:
    // Builds an entry with only the fields that the address book stores; the rest keep their
    // defaults.
    static DSListEntry Entry(DWORD ip, int access, int port, const char* comment) {
        DSListEntry entry;
        entry.ip = ip;
        entry.access = access;
        entry.port = port;
        entry.comment = comment;
        return entry;
    }

    // Each address-book entry is stored in a subkey named "DS" followed by its index under
    // kScoutelKey.
    static bool SubkeyExists(int index) {
        HKEY key = nullptr;
        std::string name = std::string(kScoutelKey) + "\\DS" + std::to_string(index);
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, name.c_str(), &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
};

TEST_F(AddressBookTest, RoundTripsThroughTheRegistryAcrossARestart) {
    {
        CDSList list;
        EXPECT_TRUE(list.AddressBook().empty());
        list.AddressBook().push_back(Entry(0x7F000002, kAccessUdp, 65535, "first"));
        list.AddressBook().push_back(Entry(0x0A000001, kAccessInband, 1001, "second"));
        list.AddressBook().push_back(Entry(0x0A000002, kAccessTelnet, 23, ""));
        list.SetSaveOnDestruction(TRUE);
    }
    // After the reboot, a new list loads the book back from the registry in the order it was
    // saved.
    Reboot();
    CDSList list;
    ASSERT_EQ(list.AddressBook().size(), 3u);
    auto entry = list.AddressBook().begin();
    EXPECT_EQ(entry->ip, 0x7F000002u);
    EXPECT_EQ(entry->access, kAccessUdp);
    EXPECT_EQ(entry->port, 65535);
    EXPECT_STREQ(entry->comment, "first");
    ++entry;
    EXPECT_EQ(entry->ip, 0x0A000001u);
    EXPECT_EQ(entry->access, kAccessInband);
    EXPECT_EQ(entry->port, 1001);
    EXPECT_STREQ(entry->comment, "second");
    // Fields the book does not keep come back as defaults.
    EXPECT_EQ(entry->location, -1);
    EXPECT_EQ(entry->respstatus, kRespRefreshing);
    // The lookup matches on IP, port and access together; the same IP and port with a different
    // access gives nullptr.
    EXPECT_EQ(CDSList::FindByIpPortAccess(list.AddressBook(), 0x0A000002, 23, kAccessTelnet),
              &list.AddressBook().back());
    EXPECT_EQ(CDSList::FindByIpPortAccess(list.AddressBook(), 0x0A000002, 23, kAccessUdp), nullptr);
}

TEST_F(AddressBookTest, SavingAShorterBookDeletesTheStaleEntries) {
    CDSList list;
    for (int index = 0; index < 3; ++index)
        list.AddressBook().push_back(Entry(0x0A000001 + index, kAccessUdp, 65535, "x"));
    // Saving three entries creates subkeys DS0 to DS2.
    ASSERT_TRUE(list.LoadSaveAddressBook(TRUE));
    EXPECT_TRUE(SubkeyExists(2));
    list.AddressBook().pop_back();
    // Saving two entries must remove the stale DS2 subkey, since it would otherwise still be
    // loaded.
    ASSERT_TRUE(list.LoadSaveAddressBook(TRUE));
    EXPECT_TRUE(SubkeyExists(1));
    EXPECT_FALSE(SubkeyExists(2));
    ASSERT_TRUE(list.LoadSaveAddressBook(FALSE));
    EXPECT_EQ(list.AddressBook().size(), 2u);
}

TEST_F(AddressBookTest, LoadingStopsAtTheFirstMissingIndexAndKeepsDefaults) {
    HKEY key = nullptr;
    // DS0 exists with only an IP, DS1 is missing and DS2 exists, so loading stops at DS1 and keeps
    // only DS0.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel\\DS0", &key),
              ERROR_SUCCESS);
    DWORD ip = 0x0A000009;
    RegSetValueExA(key, "DestinationIp", 0, REG_DWORD, reinterpret_cast<BYTE*>(&ip), sizeof ip);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel\\DS2", &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CDSList list;
    ASSERT_EQ(list.AddressBook().size(), 1u);
    EXPECT_EQ(list.AddressBook().front().ip, 0x0A000009u);
    // A subkey without a port or access value loads with port 65535 and UDP access.
    EXPECT_EQ(list.AddressBook().front().port, 65535);
    EXPECT_EQ(list.AddressBook().front().access, kAccessUdp);
}

TEST_F(AddressBookTest, MarkPendingClearsAllButTheMac) {
    DSEntryList list;
    DSListEntry entry;
    // The parsed status carries data port 2000, so the port being reset is visible after marking.
    ASSERT_TRUE(entry.status.Parse("0.1.2.3.4.5/2000/NT*MU/**/o/d"));
    entry.location = 1;
    entry.respstatus = kRespAnsweredAtIp | kRespBroadcast;
    list.push_back(entry);
    // Marking resets the location to -1, the response state to refreshing and the data port in the
    // status to 1001, but keeps the MAC, so the entry can still be found by that MAC.
    CDSList::MarkPending(list, TRUE);
    const DSListEntry& marked = list.front();
    EXPECT_EQ(marked.location, -1);
    EXPECT_EQ(marked.respstatus, kRespRefreshing);
    EXPECT_EQ(marked.status.dataport, 1001u);
    EXPECT_STREQ(marked.GetMacText(), "0.1.2.3.4.5");
    EXPECT_EQ(CDSList::FindByIpMac(list, 0, marked.status.ethernet), &list.front());
    // Marking with FALSE clears the response state to 0.
    CDSList::MarkPending(list, FALSE);
    EXPECT_EQ(list.front().respstatus, 0);
}

} // namespace
