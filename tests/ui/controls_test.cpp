// The standard and common controls as a user drives them, and what they tell their parent.

#include "tests/ui/ui_fixture.h"

#include <string>
#include <vector>

namespace vsp::test {
namespace {

// These IDs are the numbers that appear in g_events, for example "10:1" from the list box.
constexpr int kList = 10;
constexpr int kCombo = 11;
constexpr int kView = 12;
constexpr int kNumber = 13;
constexpr int kSpin = 14;
constexpr int kAddress = 15;
constexpr int kTabs = 16;
constexpr int kRadioA = 17;
constexpr int kRadioB = 18;
constexpr int kEdit = 19;

// "<id>:<code>" for every WM_COMMAND and WM_NOTIFY the dialog gets.
std::vector<std::string> g_events;
// When set, Recorder refuses TCN_SELCHANGING. The refusal is made by putting TRUE in
// DWL_MSGRESULT, since a dialog procedure's return value only says whether the message was
// handled.
bool g_refuseTabChange = false;

// Logs WM_COMMAND as control ID and notification code, and WM_NOTIFY as idFrom and code. The code
// is cast to int, so the negative common-control codes read as, for example, "12:-101". Returning
// TRUE for WM_INITDIALOG lets the dialog set its default focus.
INT_PTR Recorder(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        g_events.push_back(std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        g_events.push_back(std::to_string(header->idFrom) + ":" +
                           std::to_string(static_cast<int>(header->code)));
        if (header->code == TCN_SELCHANGING && g_refuseTabChange) {
            SetWindowLongA(dialog, DWL_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    }
    return message == WM_INITDIALOG;
}

// Matches a whole "<id>:<code>" entry anywhere in the log, in any order.
bool Has(const std::string& event) {
    return std::find(g_events.begin(), g_events.end(), event) != g_events.end();
}

class ControlsTest : public UiTest {
protected:
    size_t MessageBeeps() const { return m_user.Texts(ui::ShownText::Kind::Beep).size(); }

    // The globals are shared by all tests, so each test starts with an empty log and tab changes
    // allowed.
    void SetUp() override {
        UiTest::SetUp();
        g_events.clear();
        g_refuseTabChange = false;
        ui::DialogTemplate dialog{
            1, "Controls", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200,
            {
                {"LISTBOX", "", kList, WS_VISIBLE | WS_TABSTOP | LBS_NOTIFY | WS_VSCROLL, 5, 5, 60, 40},
                {"COMBOBOX", "", kCombo, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 70, 5, 60, 60},
                {"SysListView32", "", kView, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 5, 50, 150, 60},
                {"EDIT", "", kNumber, WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 160, 5, 40, 12},
                {"msctls_updown32", "", kSpin, WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS, 200, 5, 0, 12},
                {"SysIPAddress32", "", kAddress, WS_VISIBLE | WS_TABSTOP, 160, 30, 100, 12},
                {"SysTabControl32", "", kTabs, WS_VISIBLE | WS_TABSTOP, 160, 50, 130, 60},
                {"BUTTON", "A", kRadioA, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 120, 40, 10},
                {"BUTTON", "B", kRadioB, WS_VISIBLE | BS_AUTORADIOBUTTON, 50, 120, 40, 10},
                {"EDIT", "", kEdit, WS_VISIBLE | WS_TABSTOP, 5, 140, 100, 12},
            }};
        m_dialog = CreateDialogIndirectParamA(ui::ApplicationInstance(), &dialog, nullptr, Recorder, 0);
        ASSERT_NE(m_dialog, nullptr);
        m_session = std::make_unique<ui::UserSession>(m_dialog);
    }

    // The dialog is destroyed before UiTest::TearDown runs.
    void TearDown() override {
        DestroyWindow(m_dialog);
        UiTest::TearDown();
    }

    HWND Item(int id) { return GetDlgItem(m_dialog, id); }

    HWND m_dialog = nullptr;
    std::unique_ptr<ui::UserSession> m_session;
};

TEST_F(ControlsTest, ListBoxClickSelectsAndNotifies) {
    for (const char* text : {"one", "two", "three"})
        SendMessageA(Item(kList), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // "two" is the second string, so the selection becomes index 1 and the list box sends
    // LBN_SELCHANGE (code 1).
    ASSERT_TRUE(m_session->Select(kList, "two"));
    EXPECT_EQ(SendMessageA(Item(kList), LB_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Has("10:1")); // LBN_SELCHANGE
    m_session->Key(VK_DOWN);
    EXPECT_EQ(SendMessageA(Item(kList), LB_GETCURSEL, 0, 0), 2);
}

// Messages are pumped, and the log is cleared, so notifications from filling the combo box are not
// mixed in with the pick.
TEST_F(ControlsTest, ComboPickSendsSelectionNotificationsInOrder) {
    for (const char* text : {"9600", "19200"})
        SendMessageA(Item(kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ui::PumpMessages();
    g_events.clear();
    ASSERT_TRUE(m_session->Select(kCombo, "19200"));
    EXPECT_EQ(m_session->Text(kCombo), "19200");
    std::erase_if(g_events, [](const std::string& event) { return event.rfind("11:", 0) != 0; });
    // The codes are CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK and CBN_CLOSEUP, in that order.
    std::vector<std::string> expected = {"11:7", "11:1", "11:9", "11:8"};
    EXPECT_EQ(g_events, expected);
}

// A drop-down list's template gives it the height of its dropped list; closed, only its field
// takes the mouse, and a button placed below the field gets its click.
TEST_F(ControlsTest, AClosedDropDownListLetsClicksThroughToTheControlsBelowIt) {
    constexpr int kDropDown = 21;
    constexpr int kBelow = 22;
    // The combo box's 60-unit height covers the button at y 30. Only the 14-unit-high field is the
    // closed control's click target.
    ui::DialogTemplate dialog{
        2,
        "Below",
        WS_POPUP | WS_CAPTION | WS_VISIBLE,
        0,
        0,
        100,
        100,
        {
            {"COMBOBOX", "", kDropDown, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 5, 5, 60, 60},
            {"BUTTON", "Below", kBelow, WS_VISIBLE | WS_TABSTOP, 5, 30, 60, 14},
        }};
    HWND window =
        CreateDialogIndirectParamA(ui::ApplicationInstance(), &dialog, nullptr, Recorder, 0);
    ASSERT_NE(window, nullptr);
    ui::UserSession session(window);
    g_events.clear();
    session.Click(kBelow);
    EXPECT_TRUE(Has("22:0")); // BN_CLICKED
    g_events.clear();
    // Clicking the field focuses the combo box, and the button below it gets no BN_CLICKED.
    session.Click(kDropDown);
    EXPECT_EQ(GetFocus(), GetDlgItem(window, kDropDown));
    EXPECT_FALSE(Has("22:0"));
    DestroyWindow(window);
}

TEST_F(ControlsTest, ListViewClickChangesTheSelectionWithNotifications) {
    CListCtrl view;
    ASSERT_TRUE(view.SubclassWindow(Item(kView)));
    view.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    view.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
    // Fills three rows: "row0" to "row2" in the first column, and "0", "10" and "20" in the
    // second.
    for (int row = 0; row < 3; ++row) {
        view.InsertItem(row, ("row" + std::to_string(row)).c_str());
        view.SetItemText(row, 1, std::to_string(row * 10).c_str());
    }
    m_session->ClickRow(kView, 1);
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(view.GetItemText(1, 1), "10");
    EXPECT_TRUE(Has("12:" + std::to_string(static_cast<int>(LVN_ITEMCHANGED))));
    EXPECT_TRUE(Has("12:" + std::to_string(static_cast<int>(NM_CLICK))));
    m_session->ClickRow(kView, 2);
    // With LVS_SINGLESEL, clicking row 2 moves the single selection off row 1.
    EXPECT_EQ(view.GetSelectedCount(), 1u);
    EXPECT_EQ(view.GetNextItem(-1, LVNI_SELECTED), 2);
    // The view is unsubclassed before TearDown destroys the dialog it belongs to.
    view.UnsubclassWindow();
}

TEST_F(ControlsTest, UpDownStepsItsBuddyWithinTheRange) {
    SendMessageA(Item(kSpin), UDM_SETBUDDY, reinterpret_cast<WPARAM>(Item(kNumber)), 0);
    // Sets the range to 0 to 2 and the position to 1. UDS_SETBUDDYINT writes the position into the
    // buddy edit as "1".
    SendMessageA(Item(kSpin), UDM_SETRANGE32, 0, 2);
    SendMessageA(Item(kSpin), UDM_SETPOS32, 0, 1);
    EXPECT_EQ(m_session->Text(kNumber), "1");
    RECT client{};
    GetClientRect(Item(kSpin), &client);
    EXPECT_EQ(client.right, kUpDownStandardWidth);
    // A point near the top of the control hits the up arrow. The first click gives 2; the second
    // is held at the range maximum of 2.
    m_session->ClickAt(Item(kSpin), POINT{2, 1});
    m_session->ClickAt(Item(kSpin), POINT{2, 1});
    EXPECT_EQ(m_session->Text(kNumber), "2");
    m_session->Focus(kNumber);
    // UDS_ARROWKEYS lets the down arrow in the focused buddy step the position to 1.
    m_session->Key(VK_DOWN);
    EXPECT_EQ(m_session->Text(kNumber), "1");
}

TEST_F(ControlsTest, IpAddressClampsAndMovesOn) {
    m_session->Focus(kAddress);
    // 300 is above 255, so the field is clamped to 255 and one beep is recorded.
    m_session->Type("300");
    EXPECT_EQ(MessageBeeps(), 1u);
    m_session->Type(".10.2");
    DWORD address = 0;
    // Three fields are filled, so IPM_GETADDRESS returns 3, and the blank fourth field reads as 0.
    EXPECT_EQ(SendMessageA(Item(kAddress), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 3);
    EXPECT_EQ(address, MAKEIPADDRESS(255, 10, 2, 0));
    SendMessageA(Item(kAddress), IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 1));
    EXPECT_NE(m_session->Dump().find("address 192.168.0.1"), std::string::npos);
}

TEST_F(ControlsTest, TabChangeCanBeRefused) {
    CTabCtrl tabs;
    ASSERT_TRUE(tabs.SubclassWindow(Item(kTabs)));
    tabs.InsertItem(0, "First");
    tabs.InsertItem(1, "Second");
    EXPECT_EQ(tabs.GetCurSel(), 0);
    g_refuseTabChange = true;
    // With refusal on, the selection stays at tab 0. Once refusal is off, the same click moves it
    // to tab 1 and the control sends TCN_SELCHANGE.
    m_session->SelectTab(kTabs, 1);
    EXPECT_EQ(tabs.GetCurSel(), 0);
    g_refuseTabChange = false;
    m_session->SelectTab(kTabs, 1);
    EXPECT_EQ(tabs.GetCurSel(), 1);
    EXPECT_TRUE(Has("16:" + std::to_string(static_cast<int>(TCN_SELCHANGE))));
    tabs.UnsubclassWindow();
}

// WS_GROUP on A starts the group, so B joins it. Checking one auto radio button clears the other,
// and the left arrow moves the check back to A.
TEST_F(ControlsTest, RadioButtonsOfAGroupExcludeEachOther) {
    m_session->Click(kRadioA);
    EXPECT_TRUE(m_session->IsChecked(kRadioA));
    m_session->Click(kRadioB);
    EXPECT_TRUE(m_session->IsChecked(kRadioB));
    EXPECT_FALSE(m_session->IsChecked(kRadioA));
    m_session->Key(VK_LEFT);
    EXPECT_TRUE(m_session->IsChecked(kRadioA));
}

TEST_F(ControlsTest, EditHonoursItsLimitAndTheClipboard) {
    // With a limit of 4, filling "abcdef" keeps "abcd" and the edit sends EN_MAXTEXT. Copying
    // characters 1 to 3 ("bc") and pasting over all four characters leaves "bc".
    SendMessageA(Item(kEdit), EM_LIMITTEXT, 4, 0);
    m_session->Fill(kEdit, "abcdef");
    EXPECT_EQ(m_session->Text(kEdit), "abcd");
    EXPECT_TRUE(Has("19:" + std::to_string(EN_MAXTEXT)));
    SendMessageA(Item(kEdit), EM_SETSEL, 1, 3);
    m_session->Key('C', ui::kControl);
    SendMessageA(Item(kEdit), EM_SETSEL, 0, 4);
    m_session->Key('V', ui::kControl);
    EXPECT_EQ(m_session->Text(kEdit), "bc");
}

} // namespace
} // namespace vsp::test
