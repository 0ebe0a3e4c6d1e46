// The device-server manager's dialog itself: its modes, its placement record, the address
// book's editing (never two equal entries), and the select dialog built on it.

#include "applet/ds/address_book_entry_dlg.h"
#include "applet/ds/ds_select_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_tuning.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/ui/window.h"
#include "platform/win32/registry.h"
#include "tests/exchange/manager_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace exchange_test {
namespace {

using ScoutelDialogTest = ManagerTest;

// An address book entry with only its address (converted to host order), port and comment set.
DSListEntry BookEntry(const std::string& ip, int port, const char* comment) {
    DSListEntry entry;
    entry.ip = HostOrder(ip);
    entry.port = port;
    entry.comment = comment;
    return entry;
}

// Reads the book through a new CDSList, so it returns what was saved rather than what the dialog
// shows.
std::vector<std::string> BookComments() {
    CDSList lists;
    std::vector<std::string> comments;
    for (const DSListEntry& entry : lists.AddressBook())
        comments.push_back(entry.comment.Str());
    return comments;
}

// The entry dialog gets these values and OK.
void FillEntryDialog(vsp::ui::ScriptedUser& user, const std::string& ip, int port,
                     const std::string& comment) {
    // Captures by value: the handler runs later, after the arguments are gone. The address is set
    // through IPM_SETADDRESS as a host-order value.
    user.OnDialog("#1067", [=](vsp::ui::UserSession& dialog) {
        ::SendMessageA(dialog.Item(IDC_BOOK_IP), IPM_SETADDRESS, 0,
                       static_cast<LPARAM>(HostOrder(ip)));
        dialog.Fill(IDC_BOOK_PORT, std::to_string(port));
        dialog.Fill(IDC_BOOK_COMMENT, comment);
        dialog.Click(IDOK);
    });
}

// Both attempts are refused: the addition equal to "first", then the edit that would turn "second"
// into "first". Each refusal shows the "already exists" message. Two messages are expected, and
// both the list and the saved book keep the original two entries.
TEST_F(ScoutelDialogTest, TheAddressBookNeverHoldsTwoEqualEntries) {
    WriteAddressBook(
        {BookEntry("127.9.0.1", 65535, "first"), BookEntry("127.9.0.2", 65535, "second")});
    AnswerMessages();
    // An addition equal to the first entry; then the second edited into the first.
    FillEntryDialog(m_user, "127.9.0.1", 65535, "again");
    FillEntryDialog(m_user, "127.9.0.1", 65535, "edited");
    RunManager(kRefreshAddressBook, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        user.Click(IDC_ADD);
        user.ClickRow(IDC_BOOK_LIST, 1);
        user.Click(IDC_EDIT_ENTRY);
        EXPECT_EQ(ColumnTexts(manager.BookList(), 4),
                  (std::vector<std::string>{"first", "second"}));
    });
    EXPECT_EQ(std::count_if(Messages().begin(), Messages().end(),
                            [](const std::string& message) {
                                return message.rfind("Such address book entry already exists", 0) ==
                                       0;
                            }),
              2);
    EXPECT_EQ(BookComments(), (std::vector<std::string>{"first", "second"}));
}

// Insert with row 0 selected adds "d", and it lands at the end. Delete with row 1 selected removes
// "b", leaving a, c, d. Next comes the drag: a press on the last row, a small move, a move to the
// first row's center, and a release there. It must move "d" to the top, and the book must be saved
// in that order.
TEST_F(ScoutelDialogTest, KeysAddAndRemoveAndADraggedRowMovesItsEntry) {
    WriteAddressBook({BookEntry("127.9.0.1", 65535, "a"), BookEntry("127.9.0.2", 65535, "b"),
                      BookEntry("127.9.0.3", 65535, "c")});
    AnswerMessages();
    FillEntryDialog(m_user, "127.9.0.4", 65535, "d");
    RunManager(kRefreshAddressBook, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_BOOK_LIST, 0);
        user.Key(VK_INSERT);
        user.ClickRow(IDC_BOOK_LIST, 1);
        user.Key(VK_DELETE);
        EXPECT_EQ(ColumnTexts(manager.BookList(), 4), (std::vector<std::string>{"a", "c", "d"}));
        // Row "d" dragged to the top.
        HWND list = user.Item(IDC_BOOK_LIST);
        CRect last;
        CRect first;
        manager.BookList().GetItemRect(2, &last, LVIR_BOUNDS);
        manager.BookList().GetItemRect(0, &first, LVIR_BOUNDS);
        user.MouseDown(list, POINT{20, last.CenterPoint().y});
        user.MouseMove(list, POINT{20, last.CenterPoint().y - 8});
        user.MouseMove(list, POINT{20, first.CenterPoint().y});
        user.MouseUp(list, POINT{20, first.CenterPoint().y});
        EXPECT_EQ(ColumnTexts(manager.BookList(), 4), (std::vector<std::string>{"d", "a", "c"}));
    });
    // The saved order is the one the person saw.
    EXPECT_EQ(BookComments(), (std::vector<std::string>{"d", "a", "c"}));
}

// Adding from the local segment opens the entry dialog once, with the address locked and "Local
// DS" as the comment. The second Add finds the entry already in the book: it shows the "already
// exists" message instead of the dialog, and the book keeps one entry at the emulator's address.
TEST_F(ScoutelDialogTest, AddFromTheLocalSegmentOffersTheServerOnce) {
    auto emulator = StartEmulator();
    AnswerMessages();
    int dialogs = 0;
    m_user.OnDialog("#1067", [&](vsp::ui::UserSession& dialog) {
        ++dialogs;
        EXPECT_FALSE(dialog.IsEnabled(IDC_BOOK_IP));
        EXPECT_EQ(dialog.Text(IDC_BOOK_COMMENT), "Local DS");
        dialog.Click(IDOK);
    });
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_LOCAL_LIST, 0);
        user.Click(IDC_ADD);
        user.Click(IDC_ADD);
    });
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(SawMessage("Such address book entry already exists"));
    CDSList lists;
    ASSERT_EQ(lists.AddressBook().size(), 1u);
    EXPECT_EQ(lists.AddressBook().front().ip, HostOrder(emulator->Configuration().ip));
}

// The record is 84 bytes: a WINDOWPLACEMENT (44 bytes) at offset 0, the mode at 44, then nine
// 32-bit widths of 50 to 58 from offset 48 (48 + 9 * 4 = 84). The checks expect width 53 as the
// local list's column 3 and 58 as the book's column 4. So the first four widths go to the local
// list and the other five to the book.
TEST_F(ScoutelDialogTest, ThePlacementRecordRestoresModeAndColumnsAndAShortOneIsIgnored) {
    // A record of the manager: its placement, mode 1, and the nine column widths.
    BYTE record[84] = {};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{10, 20, 610, 520};
    std::memcpy(record, &placement, sizeof placement);
    std::int32_t mode = 1;
    std::memcpy(record + 44, &mode, 4);
    for (int column = 0; column < 9; ++column) {
        std::int32_t width = 50 + column;
        std::memcpy(record + 48 + 4 * column, &width, 4);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\Scoutel", &key), ERROR_SUCCESS);
    RegSetValueExA(key, "ScoutelDlg", 0, REG_BINARY, record, sizeof record);
    AnswerMessages();
    CScoutelDlg dialog;
    m_user.OnDialog("#1051", [&](vsp::ui::UserSession& session) {
        EXPECT_EQ(dialog.GetAccessMode(), 1);
        CRect window;
        dialog.GetWindowRect(&window);
        EXPECT_EQ(window, CRect(10, 20, 610, 520));
        EXPECT_EQ(dialog.LocalList().GetColumnWidth(3), 53);
        EXPECT_EQ(dialog.BookList().GetColumnWidth(4), 58);
        ::SendMessageA(session.Window(), WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();

    // One byte short of 84. The whole record must be ignored: the mode falls back to 0 and the
    // local list's column 1 to a width of 100.
    RegSetValueExA(key, "ScoutelDlg", 0, REG_BINARY, record, 83);
    RegCloseKey(key);
    RunManager(-1, [&](CScoutelDlg& manager, vsp::ui::UserSession&) {
        EXPECT_EQ(manager.GetAccessMode(), 0);
        EXPECT_EQ(manager.LocalList().GetColumnWidth(1), 100);
    });
}

// After WSACleanup, the network modes must be unavailable. The manager opens in mode 2 with the
// mode selector disabled, shows the no-network notice and the COM list, and hides the local list.
// WSAStartup afterwards gives the rest of the process sockets again.
TEST_F(ScoutelDialogTest, WithoutSocketsOnlyTheComPortsAreOffered) {
    WSACleanup();
    RunManager(0, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        EXPECT_EQ(manager.GetAccessMode(), 2);
        EXPECT_FALSE(user.IsEnabled(IDC_ACCESS_MODE));
        EXPECT_TRUE(user.IsVisible(IDC_NO_NETWORK));
        EXPECT_TRUE(user.IsVisible(IDC_COM_LIST));
        EXPECT_FALSE(user.IsVisible(IDC_LOCAL_LIST));
    });
    WSADATA data{};
    WSAStartup(MAKEWORD(1, 1), &data);
}

// COM3 and COM4 are real ports, but COM4 is named in SubstPorts. COM7 is registered by a virtual
// driver, both under the driver's entry and under its own name. Only COM3 may be listed, as row 0
// with image 2, and no second row may exist. The value sizes, 6 and 5, include the terminating
// null.
TEST_F(ScoutelDialogTest, TheComPortsAreTheStandardOnesNoVirtualPortHasTakenOver) {
    m_serialPorts = {{"COM3", "/nonexistent"}, {"COM4", "/nonexistent"}};
    Reboot();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\OMBREL\\VAR Ezivoro", &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "SubstPorts", 0, REG_SZ, reinterpret_cast<const BYTE*>(" COM4"), 6);
    RegCloseKey(key);
    // A virtual port's entries: its driver's, and one under its own name.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "\\Device\\VavADA0", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM7"), 5);
    RegSetValueExA(key, "COM7", 0, REG_SZ, reinterpret_cast<const BYTE*>("COM7"), 5);
    RegCloseKey(key);
    std::string tree;
    RunManager(2, [&](CScoutelDlg&, vsp::ui::UserSession& user) { tree = user.Dump(); });
    EXPECT_NE(tree.find("row 0: \"COM3\" image 2"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("row 1:"), std::string::npos) << tree;
}

// Selecting the COM ports mode sends nothing to the device server. It shows the COM list and hides
// the Refresh button.
TEST_F(ScoutelDialogTest, SwitchingToTheComPortsStartsNoRefresh) {
    auto emulator = StartEmulator();
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        std::size_t before = Requests(*emulator).size();
        ASSERT_TRUE(user.Select(IDC_ACCESS_MODE, "Device Servers attached to the COM port"));
        EXPECT_EQ(Requests(*emulator).size(), before);
        EXPECT_TRUE(user.IsVisible(IDC_COM_LIST));
        EXPECT_FALSE(user.IsVisible(IDC_REFRESH));
    });
}

// Ctrl+S opens the tuning dialog, which shows the current exchange time-out of 20000. The values
// entered there must reach the settings. Ctrl+0 on the selected row reads the device server's
// settings and shows them in exactly one message box, without opening a settings dialog.
TEST_F(ScoutelDialogTest, ControlKeysOpenTheTuningAndReadTheSettingsIntoALog) {
    auto emulator = StartEmulator();
    m_user.OnDialog("#1111", [](vsp::ui::UserSession& tuning) {
        EXPECT_EQ(tuning.Text(IDC_EXCHANGE_TIMEOUT), "20000");
        // The keys are still held here (their release waits in the manager's queue): the new
        // values are put into the edits directly.
        ::SetWindowTextA(tuning.Item(IDC_EXCHANGE_TIMEOUT), "15000");
        ::SetWindowTextA(tuning.Item(IDC_MAX_ACTIVE), "8");
        tuning.Click(IDOK);
    });
    m_user.AnswerMessageBox("", IDOK);
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.Key('S', vsp::ui::kControl);
        user.ClickRow(IDC_LOCAL_LIST, 0);
        user.Key('0', vsp::ui::kControl);
    });
    EXPECT_EQ(ScoutelSettings().Values().exchangeTimeout, 15000u);
    EXPECT_EQ(ScoutelSettings().Values().refreshMaxActiveRequests, 8);
    std::vector<std::string> boxes = m_user.Texts(vsp::ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("GBR"), std::string::npos) << boxes[0];
    // A read shows no settings dialog.
    for (const vsp::ui::ShownText& shown : m_user.Transcript())
        EXPECT_EQ(shown.caption.find("Settings: DS"), std::string::npos);
}

// There are three cases. With the default options, choosing the server with old firmware is
// refused with a message, and the dialog ends cancelled. Adding kSelectAcceptUnreachable lets that
// same row through. kSelectLocalOnly disables the mode selector, and row 0 is then taken. An
// accepted row is checked through the MAC of `m_selected`.
TEST_F(ScoutelDialogTest, TheSelectDialogTakesOnlyWhatTheOptionsAllow) {
    auto current = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.1"});
    dsemu::Config old;
    old.mac = "0.1.2.3.4.2";
    old.firmware = "V2.21";
    auto outdated = StartEmulator(old);
    AnswerMessages();
    struct Case {
        DWORD options;
        int row;
        INT_PTR result;
        const char* message;
    };
    for (const Case& test : {Case{kSelectDefault, 1, IDCANCEL, "The firmware on this Device"},
                             Case{kSelectDefault | kSelectAcceptUnreachable, 1, IDOK, nullptr},
                             Case{kSelectLocalOnly, 0, IDOK, nullptr}}) {
        CDSSelectDlg dialog;
        dialog.m_options = test.options;
        // The message count is taken here, so only messages from this case are checked.
        std::size_t seen = Messages().size();
        m_user.OnDialog("#1082", [&](vsp::ui::UserSession& session) {
            EXPECT_EQ(session.IsEnabled(IDC_ACCESS_MODE), (test.options & kSelectLocalOnly) == 0);
            session.ClickRow(IDC_LOCAL_LIST, test.row);
            session.Click(IDOK);
            // A refused selection leaves the dialog open: it is cancelled.
            if (IsWindowVisible(session.Window()))
                ::SendMessageA(session.Window(), WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(dialog.DoModal(), test.result) << test.options;
        if (test.message != nullptr) {
            ASSERT_GT(Messages().size(), seen);
            EXPECT_EQ(Messages().back().rfind(test.message, 0), 0u) << Messages().back();
        } else {
            EXPECT_EQ(dialog.m_selected.GetMacText(),
                      test.row == 0 ? "0.1.2.3.4.1" : "0.1.2.3.4.2");
        }
    }
}

} // namespace
} // namespace exchange_test
