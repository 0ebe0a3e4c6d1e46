// The address-book entry dialog: its fields, the port that follows the access method, and the
// last IP remembered in the registry.

#include "applet/ds/address_book_entry_dlg.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/user_session.h"
#include "platform/win32/registry.h"
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test scripts the dialog's user through m_user before opening the dialog.
class AddressBookEntryTest : public vsp::test::MachineTest {
protected:
    vsp::ui::ScriptedUser m_user;
};

// Reads the LastDSIp value, or gives 0 when the key cannot be opened.
DWORD LastIp() {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel", &key) != ERROR_SUCCESS)
        return 0;
    DWORD ip = 0;
    DWORD size = sizeof ip;
    RegQueryValueExA(key, "LastDSIp", nullptr, nullptr, reinterpret_cast<BYTE*>(&ip), &size);
    RegCloseKey(key);
    return ip;
}

TEST_F(AddressBookEntryTest, AccessSetsThePortAndOkRemembersTheIp) {
    std::string portAfterInband;
    std::string portAfterTelnet;
    DWORD shownIp = 0;
    // The handler runs once the dialog with template 1067 is shown, and reads the IP it starts
    // with before changing anything.
    m_user.OnDialog("#1067", [&](vsp::ui::UserSession& dialog) {
        SendMessageA(dialog.Item(1075), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&shownIp));
        ASSERT_TRUE(dialog.Select(1259, "In-Band (TCP)"));
        // With In-Band access, the port field shows the data port set below (4001); with Telnet,
        // it shows 23.
        portAfterInband = dialog.Text(1261);
        ASSERT_TRUE(dialog.Select(1259, "Telnet (TCP)"));
        portAfterTelnet = dialog.Text(1261);
        dialog.Fill(1109, "lab device");
        dialog.Click(IDOK);
    });
    CAddressBookEntryDlg dialog;
    dialog.m_dataPort = 4001;
    // m_dataPort and m_ip are set before DoModal, so the dialog shows them.
    dialog.m_ip = 0x0A000105;

    ASSERT_EQ(dialog.DoModal(), IDOK);

    EXPECT_EQ(portAfterInband, "4001");
    EXPECT_EQ(portAfterTelnet, "23");
    EXPECT_EQ(dialog.m_access, 2);
    EXPECT_EQ(dialog.m_port, 23);
    EXPECT_STREQ(dialog.m_comment, "lab device");
    EXPECT_EQ(shownIp, 0x0A000105u);
    // OK writes the entered IP to the registry.
    EXPECT_EQ(LastIp(), 0x0A000105u);
    // The next dialog starts at the IP entered last.
    CAddressBookEntryDlg next;
    EXPECT_EQ(next.m_ip, 0x0A000105u);
}

TEST_F(AddressBookEntryTest, AFixedIpIsNotEditableAndCancelKeepsTheRegistry) {
    bool ipEnabled = true;
    bool labelEnabled = true;
    m_user.OnDialog("#1067", [&](vsp::ui::UserSession& dialog) {
        ipEnabled = dialog.IsEnabled(1075);
        labelEnabled = dialog.IsEnabled(1262);
        dialog.Click(IDCANCEL);
    });
    CAddressBookEntryDlg dialog;
    // With nothing in the registry, a new dialog starts at this default IP.
    EXPECT_EQ(dialog.m_ip, 0x7F000001u);
    // Turning the IP off disables both the address control (1075) and its label (1262).
    dialog.m_ipEditable = FALSE;

    EXPECT_EQ(dialog.DoModal(), IDCANCEL);

    EXPECT_FALSE(ipEnabled);
    EXPECT_FALSE(labelEnabled);
    // Cancel writes nothing, so LastIp stays 0.
    EXPECT_EQ(LastIp(), 0u);
}

} // namespace
