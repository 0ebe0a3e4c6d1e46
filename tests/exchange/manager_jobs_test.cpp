// The device-server manager's jobs as a person runs them from the dialog: change of IP address
// (found again by its MAC), initialisation, routing status, buzz, the pin and I/O demos, and
// the small dialogs (notification bitmask, password).

#include "applet/common/config_item.h"
#include "applet/common/config_methods.h"
#include "applet/common/network_helpers.h"
#include "applet/ds/ds_status_dlg.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/password_dlg.h"
#include "applet/ds/pin_demo.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/ui/commctrl.h"
#include "tests/exchange/manager_fixture.h"

#include <gtest/gtest.h>

namespace exchange_test {
namespace {

using ManagerJobsTest = ManagerTest;

// Selects the row of the local list whose MAC is given.
void SelectMac(CScoutelDlg& manager, vsp::ui::UserSession& user, const std::string& mac) {
    // Column 1 of the local list holds each row's MAC text. The index found there is the row
    // clicked, which relies on the list's rows coming back in the order ColumnTexts reads them.
    std::vector<std::string> macs = ColumnTexts(manager.LocalList(), 1);
    auto found = std::find(macs.begin(), macs.end(), mac);
    // In a void helper the assert returns at once, with the missing MAC in the failure text.
    ASSERT_NE(found, macs.end()) << mac;
    user.ClickRow(IDC_LOCAL_LIST, static_cast<int>(found - macs.begin()));
}

// The target has a known MAC and a password, and the bystander only another MAC. Broadcasts from
// the machine are also sent to newIp, the address where the target will be after the change.
TEST_F(ManagerJobsTest, ChangeIpSendsThePasswordToTheServerItselfAndFindsItAgainByMac) {
    dsemu::Config config;
    config.mac = "0.1.2.3.4.7";
    config.password = "pw7";
    auto target = StartEmulator(config);
    auto bystander = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.8"});
    std::string newIp = NextTestIp();
    TheMachine().Network().AddBroadcastTarget(HostOrder(newIp));
    AnswerMessages();
    // Dialog 1079 takes the new address. IPM_SETADDRESS fills IP control 1075 with the host-order
    // value, and OK submits it. Dialog 1075 then gets the password pw7 with IDRETRY.
    m_user.OnDialog("#1079", [&](vsp::ui::UserSession& page) {
        ::SendMessageA(page.Item(1075), IPM_SETADDRESS, 0, static_cast<LPARAM>(HostOrder(newIp)));
        Answer(page, IDOK);
    });
    m_user.OnDialog("#1075", [](vsp::ui::UserSession& page) { Answer(page, IDRETRY, "pw7"); });
    std::string selectedIp;
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        SelectMac(manager, user, "0.1.2.3.4.7");
        user.Click(IDC_CHANGE_IP);
        // After the change the row with the same MAC is still selected, and its entry now carries
        // the new address.
        DSListEntry* selected = manager.LocalList().GetSelectedEntry();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->GetMacText(), "0.1.2.3.4.7");
        selectedIp = IpToText(selected->ip);
    });
    EXPECT_EQ(selectedIp, newIp);
    EXPECT_EQ(target->Snapshot().ip, newIp);
    // No message dialog was shown during the job.
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    // The change went to the target's own address: the bystander heard only broadcasts' "X".
    for (const std::string& request : Requests(*bystander))
        EXPECT_EQ(request.rfind("X", 0), 0u) << request;
    // Every text the person was shown is checked, and the password appears in none of them.
    for (const vsp::ui::ShownText& shown : m_user.Transcript())
        EXPECT_EQ(shown.text.find("pw7"), std::string::npos) << shown.text;
}

// A password containing a slash is not sent. Handlers for the same template serve successive
// showings in order, so the first 1075 handler answers "a/b". The second, counted by asked, sees
// the dialog asked again and cancels it.
TEST_F(ManagerJobsTest, ChangeIpRefusesASlashInThePassword) {
    dsemu::Config config;
    config.password = "pw7";
    auto target = StartEmulator(config);
    m_user.OnDialog("#1079", [](vsp::ui::UserSession& page) {
        ::SendMessageA(page.Item(1075), IPM_SETADDRESS, 0, static_cast<LPARAM>(0x7F0A0A0A));
        Answer(page, IDOK);
    });
    m_user.OnDialog("#1075", [](vsp::ui::UserSession& page) { Answer(page, IDRETRY, "a/b"); });
    int asked = 0;
    m_user.OnDialog("#1075", [&](vsp::ui::UserSession& page) {
        ++asked;
        Answer(page, IDCANCEL);
    });
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_LOCAL_LIST, 0);
        user.Click(IDC_CHANGE_IP);
    });
    EXPECT_EQ(asked, 1);
    for (const std::string& request : Requests(*target))
        EXPECT_EQ(request.find("a/b"), std::string::npos) << request;
    // The emulator still has its configured address, so no change was made.
    EXPECT_EQ(target->Snapshot().ip, target->Configuration().ip);
}

// The entry is reachable only in band over TCP, with no telnet port. Initialize and Routing status
// each refuse with a message of their own.
TEST_F(ManagerJobsTest, JobsThatNeedUdpAccessRefuseAnInbandEntry) {
    dsemu::Config config;
    config.inband = true;
    config.transport = dsemu::Transport::Tcp;
    config.telnetPort = 0;
    auto emulator = StartEmulator(config);
    WriteAddressBook({EntryFor(*emulator, kAccessInband)});
    AnswerMessages();
    RunManager(kRefreshAddressBook, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_BOOK_LIST, 0);
        // The log is cleared after the refresh's probe, so any request logged from here on would
        // have come from the two refused jobs.
        emulator->ClearLog();
        user.Click(IDC_INITIALIZE);
        user.Click(IDC_ROUTING_STATUS);
    });
    EXPECT_TRUE(SawMessage("Initialization is not allowed"));
    EXPECT_TRUE(SawMessage("requires out-of-band (UDP) access"));
    // Neither the request log nor the data TCP channel shows traffic, which proves both refusals
    // happened before any exchange.
    EXPECT_TRUE(Requests(*emulator).empty());
    EXPECT_EQ(emulator->FrameCount(dsemu::Channel::DataTcp, dsemu::Direction::Received), 0u);
}

// BR is moved off its default and error mode is turned on first, so the reset is visible. After
// the question in dialog 1074 is confirmed, the emulator counts one initialization, error mode is
// cleared, BR is back to 3 and at least one reboot has happened.
TEST_F(ManagerJobsTest, InitializeAsksThenRestoresTheDefaultsAndReboots) {
    auto emulator = StartEmulator();
    ASSERT_TRUE(emulator->SetSetting("BR", "6"));
    emulator->SetErrorMode(true);
    std::string question;
    m_user.OnDialog("#1074", [&](vsp::ui::UserSession& page) {
        question = page.Text(1096);
        Answer(page, IDOK);
    });
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_LOCAL_LIST, 0);
        user.Click(IDC_INITIALIZE);
    });
    EXPECT_EQ(question.rfind("All Settings except IP-address", 0), 0u) << question;
    dsemu::State state = emulator->Snapshot();
    EXPECT_EQ(state.initializations, 1u);
    EXPECT_FALSE(state.errorMode);
    EXPECT_EQ(emulator->Setting("BR"), "3");
    EXPECT_GE(state.reboots, 1u);
}

// Status flag 7 set to 'O' must show up as "(overflow)" on the Serial -> Ethernet row, drawn in
// red. The rows are joined as name=value so each can be matched whole.
TEST_F(ManagerJobsTest, TheRoutingStatusShowsAnOverflowInRed) {
    auto emulator = StartEmulator();
    emulator->SetStatusFlag(7, 'O');
    std::vector<std::string> rows;
    COLORREF serialColour = 0;
    m_user.OnDialog("#1088", [&](vsp::ui::UserSession& dialog) {
        // FromHandlePermanent yields the C++ dialog object bound to the window, or null if none
        // is, so the grid can be read directly.
        auto* status = dynamic_cast<CDSStatusDlg*>(CWnd::FromHandlePermanent(dialog.Window()));
        ASSERT_NE(status, nullptr);
        CPropertyCtrl& grid = status->Grid();
        for (int row = 0; row < grid.GetRowCount(); ++row) {
            CPropertyRow* item = grid.GetRow(row);
            rows.push_back(item->m_name.Str() + "=" + item->m_valueText.Str());
            if (item->m_name == "Serial -> Ethernet (committed/data/capacity)")
                serialColour = item->m_valueColor;
        }
        dialog.Click(IDCANCEL);
    });
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg&, vsp::ui::UserSession& user) {
        user.ClickRow(IDC_LOCAL_LIST, 0);
        user.Click(IDC_ROUTING_STATUS);
    });
    auto has = [&](const std::string& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    EXPECT_TRUE(has("Serial -> Ethernet (committed/data/capacity)=0/0/2048 (overflow)"));
    EXPECT_TRUE(has("Ethernet -> Serial (data/capacity)=0/2048"));
    EXPECT_TRUE(has("Baud rate=9600 bps"));
    EXPECT_TRUE(has("Connection state=Connection is closed"));
    EXPECT_TRUE(has("Local port=" + std::to_string(emulator->Snapshot().dataPort)));
    EXPECT_EQ(serialColour, RGB(255, 0, 0));
}

// One emulator reports V2.21. Buzzing it brings the refusal in dialog 1074 and no buzz, while the
// current server counts exactly one.
TEST_F(ManagerJobsTest, BuzzReachesTheServerAndOldFirmwareIsTurnedAway) {
    auto current = StartEmulator(dsemu::Config{.mac = "0.1.2.3.4.1"});
    dsemu::Config old;
    old.mac = "0.1.2.3.4.2";
    old.firmware = "V2.21";
    auto outdated = StartEmulator(old);
    std::string refusal;
    m_user.OnDialog("#1074", [&](vsp::ui::UserSession& page) {
        refusal = page.Text(1096);
        Answer(page, IDCLOSE);
    });
    RunManager(kRefreshLocalSegment, [&](CScoutelDlg& manager, vsp::ui::UserSession& user) {
        SelectMac(manager, user, "0.1.2.3.4.1");
        user.Click(IDC_BUZZ);
        SelectMac(manager, user, "0.1.2.3.4.2");
        user.Click(IDC_BUZZ);
    });
    EXPECT_EQ(current->Snapshot().buzzes, 1u);
    EXPECT_EQ(outdated->Snapshot().buzzes, 0u);
    EXPECT_EQ(refusal.rfind("The firmware on this Device Server is outdated", 0), 0u) << refusal;
}

// The demo opens through Settings on the selected row. Pin 4 is set inactive beforehand.
TEST_F(ManagerJobsTest, ThePinDemoDrivesTheOutputsReadsTheInputsAndRebootsWhenClosed) {
    auto emulator = StartEmulator();
    emulator->SetPin(4, 1); // CTS inactive
    std::vector<std::string> states;
    m_user.OnDialog("#1056", [&](vsp::ui::UserSession& demo) {
        states.clear();
        for (int id : {1194, 1195, 1196, 1197})
            states.push_back(demo.Text(id));
        // Only pins 0 and 3 are set HI, so the later PS requests show which pins changed.
        demo.Check(IDC_PIN0_HI, true);
        demo.Check(IDC_PIN3_HI, true);
        // Enter updates and keeps the demo open; Close ends it.
        demo.Key(VK_RETURN);
        EXPECT_TRUE(IsWindow(demo.Window()));
        for (int id : {1194, 1195, 1196, 1197})
            states.push_back(demo.Text(id));
        demo.Click(IDCANCEL);
    });
    CPinDemoDlg demo;
    RunManager(demo, IDD_PIN_DEMO, kRefreshLocalSegment,
               [&](CScoutelDlg&, vsp::ui::UserSession& user) {
                   user.ClickRow(IDC_LOCAL_LIST, 0);
                   user.Click(IDC_SETTINGS);
               });
    // First all outputs LO; after the update pins 0 and 3 HI. Pin 2 (DSR) is active, pin 4
    // is not read.
    EXPECT_EQ(states, (std::vector<std::string>{"LO", "LO", "LO", "LO", "HI", "LO", "LO", "HI"}));
    dsemu::State state = emulator->Snapshot();
    // Closing the demo reboots the server exactly once.
    EXPECT_EQ(state.reboots, 1u);
    std::vector<std::string> sets;
    for (const std::string& request : Requests(*emulator))
        if (request.rfind("PS", 0) == 0)
            sets.push_back(request);
    // Each update sends one PS request per output pin, as pin number then level. The first pass
    // sets 0, 1 and 3 to 0. After Enter, 0 and 3 go to 1 while 1 stays 0.
    EXPECT_EQ(sets, (std::vector<std::string>{"PS00", "PS10", "PS30", "PS01", "PS10", "PS31"}));
}

// 21 is 16 + 4 + 1. Both boxes come up checked, and OK writes back 20 = 16 + 4, so the dialog's
// two bits are 16 and 4 and the 1 is dropped.
TEST_F(ManagerTest, TheBitmaskDialogKeepsOnlyItsTwoBits) {
    RegisterNotifyBitmaskDialog();
    std::unique_ptr<CConfigItem> item = CConfigItem::Create("NB", CFG_INT);
    item->SetMethod(CfgMethod::NotifyBitmask);
    item->GetValue()->FromString("21");
    bool cts = false;
    bool dsr = false;
    m_user.OnDialog("#1080", [&](vsp::ui::UserSession& dialog) {
        cts = dialog.IsChecked(IDC_NOTIFY_CTS);
        dsr = dialog.IsChecked(IDC_NOTIFY_DSR);
        dialog.Click(IDOK);
    });
    // No parent window is passed. The method shows dialog 1080 and stores the checked bits back
    // into the item's value.
    RunConfigMethod(nullptr, item.get(), item->GetValue());
    EXPECT_TRUE(cts);
    EXPECT_TRUE(dsr);
    EXPECT_EQ(item->GetValue()->ToString(), "20");
}

// Fill types into the edit, which stops at six characters. SetWindowTextA gets past that limit to
// exercise the check made on OK.
TEST_F(ManagerTest, ThePasswordDialogWantsTwoEqualTextsOfAtMostSixCharacters) {
    AnswerMessages();
    // Any plain message box is answered with OK. Only one is expected, while the mismatch is
    // reported through the message dialog that AnswerMessages keeps.
    m_user.AnswerMessageBox("", IDOK);
    m_user.OnDialog("#1037", [](vsp::ui::UserSession& dialog) {
        // Typing stops at six characters; a longer text put there is refused on OK.
        dialog.Fill(IDC_NEW_PASSWORD, "abcdefg");
        EXPECT_EQ(::GetWindowTextLengthA(dialog.Item(IDC_NEW_PASSWORD)), 6);
        ::SetWindowTextA(dialog.Item(IDC_NEW_PASSWORD), "abcdefg");
        ::SetWindowTextA(dialog.Item(IDC_CONFIRM_PASSWORD), "abcdefg");
        dialog.Click(IDOK); // seven characters: refused, the dialog stays
        dialog.Fill(IDC_NEW_PASSWORD, "abcdef");
        dialog.Fill(IDC_CONFIRM_PASSWORD, "abcdeg");
        dialog.Click(IDOK); // different: message 291, the dialog stays
        dialog.Fill(IDC_CONFIRM_PASSWORD, "abcdef");
        dialog.Click(IDOK);
    });
    CPasswordDlg dialog(nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The accepted text comes back in m_password after the mismatch and the over-long entry were
    // refused.
    EXPECT_EQ(dialog.m_password, "abcdef");
    EXPECT_TRUE(SawMessage("Password and re-typed password do not match."));
    EXPECT_EQ(m_user.Texts(vsp::ui::ShownText::Kind::MessageBox).size(), 1u);
}

} // namespace
} // namespace exchange_test
