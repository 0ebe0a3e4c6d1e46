// Dialogs from templates, the dialog manager's keys, modal runs with the scripted user, and
// data exchange with its failures.

#include "tests/ui/ui_fixture.h"

namespace vsp::test {
namespace {

// The template's resource ID; the procedure-based tests load the dialog by this number.
constexpr int kTemplate = 100;
constexpr int kName = 1001;
constexpr int kNumber = 1002;
constexpr int kCheck = 1003;

// OK is the default push button, so Enter ends the dialog with IDOK. The static label has no
// WS_TABSTOP, so Tab skips it.
ui::DialogTemplate TestTemplate() {
    return ui::DialogTemplate{
        kTemplate,
        "Test dialog",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        0,
        0,
        200,
        100,
        {
            {"STATIC", "Name:", IDC_STATIC, WS_VISIBLE | 0, 10, 2, 80, 8},
            {"EDIT", "", kName, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 10, 10, 80, 12},
            {"EDIT", "", kNumber, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 10, 30, 80, 12},
            {"BUTTON", "Check", kCheck, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 10, 50, 80, 10},
            {"BUTTON", "OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 100, 80, 40, 14},
            {"BUTTON", "Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 150, 80, 40, 14},
        }};
}

// The exchange runs in order: name, number, a range check of 1 to 10 on the number, then the check
// box. A failed range check stops the exchange at the number.
class CTestDialog : public CDialog {
public:
    CTestDialog() : CDialog(kTemplate) {}

    void DoDataExchange(CDataExchange* exchange) override {
        DDX_Text(exchange, kName, m_name);
        DDX_Text(exchange, kNumber, m_number);
        DDV_MinMaxInt(exchange, m_number, 1, 10);
        DDX_Check(exchange, kCheck, m_checked);
    }

    // These start values are put into the controls when the dialog opens, which is why the edits
    // show "start" and "3".
    CString m_name = "start";
    int m_number = 3;
    int m_checked = 0;
};

class DialogTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui::AddDialog(ui::ApplicationInstance(), TestTemplate());
    }
};

TEST_F(DialogTest, ModalDialogTakesTheUsersValuesOnEnter) {
    m_user.OnDialog("Test dialog", [](ui::UserSession& user) {
        EXPECT_EQ(user.Text(kName), "start");
        EXPECT_EQ(user.Text(kNumber), "3");
        user.Fill(kName, "Alice");
        user.Fill(kNumber, "5");
        user.Check(kCheck, true);
        user.Key(VK_RETURN);
    });
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_name, "Alice");
    EXPECT_EQ(dialog.m_number, 5);
    EXPECT_EQ(dialog.m_checked, 1);
    // An empty list means the dialog rule was used.
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

// 50 fails the range check. One message box is shown, and the dialog stays open with the focus
// back on the number edit. The second try with 7 passes.
TEST_F(DialogTest, AValueOutOfRangeKeepsTheDialogOpen) {
    m_user.OnDialog("Test dialog", [](ui::UserSession& user) {
        user.Fill(kNumber, "50");
        user.Click(IDOK);
        EXPECT_TRUE(IsWindowVisible(user.Window()));
        EXPECT_EQ(GetFocus(), user.Item(kNumber));
        user.Fill(kNumber, "7");
        user.Click(IDOK);
    });
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_number, 7);
    std::vector<std::string> boxes = m_user.Texts(ui::ShownText::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Please enter an integer between 1 and 10.");
}

TEST_F(DialogTest, DigitsOnlyEditRefusesLetters) {
    m_user.OnDialog("Test dialog", [](ui::UserSession& user) {
        // ES_NUMBER drops the 'x' with one beep and keeps "42".
        user.Fill(kNumber, "4x2");
        EXPECT_EQ(user.Text(kNumber), "42");
        user.Key(VK_ESCAPE);
    });
    CTestDialog dialog;
    // Escape cancels without taking the controls' values, so m_number keeps its start value of 3.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_number, 3);
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::Beep).size(), 1u);
}

TEST_F(DialogTest, TabMovesThroughTheTabStopsAndWraps) {
    m_user.OnDialog("Test dialog", [](ui::UserSession& user) {
        EXPECT_EQ(GetFocus(), user.Item(kName));
        user.Key(VK_TAB);
        EXPECT_EQ(GetFocus(), user.Item(kNumber));
        user.Key(VK_TAB, ui::kShift);
        EXPECT_EQ(GetFocus(), user.Item(kName));
        // Shift+Tab from the first tab stop wraps around to the last one, Cancel, and Space
        // presses it.
        user.Key(VK_TAB, ui::kShift);
        EXPECT_EQ(GetFocus(), user.Item(IDCANCEL));
        user.Key(VK_SPACE);
    });
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// No rule answers the dialog, so after 50 ms of patience it is cancelled. Its recorded text
// includes the static label "Name:".
TEST_F(DialogTest, ADialogNobodyAnswersIsCancelledAfterThePatience) {
    m_user.SetPatience(std::chrono::milliseconds(50));
    CTestDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    auto unanswered = m_user.Texts(ui::ShownText::Kind::Unanswered);
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_NE(unanswered[0].find("Name:"), std::string::npos);
}

// lParam carries the text to show in the name edit. OK ends the dialog with the number edit's
// value, and Cancel ends it with -2.
INT_PTR PlainProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, kName, reinterpret_cast<LPCSTR>(lParam));
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? GetDlgItemInt(dialog, kNumber, nullptr, FALSE) : -2);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, PlatformDialogBoxRunsItsProcedure) {
    m_user.OnDialog("#100", [](ui::UserSession& user) {
        EXPECT_EQ(user.Text(kName), "given");
        user.Fill(kNumber, "9");
        user.Key(VK_RETURN);
    });
    // The number typed, 9, becomes DialogBoxParamA's return value.
    EXPECT_EQ(DialogBoxParamA(ui::ApplicationInstance(), MAKEINTRESOURCEA(kTemplate), nullptr,
                              PlainProcedure, reinterpret_cast<LPARAM>("given")),
              9);
}

TEST_F(DialogTest, DialogUnitsFollowTheFont) {
    HWND dialog = CreateDialogParamA(ui::ApplicationInstance(), MAKEINTRESOURCEA(kTemplate), nullptr,
                                     PlainProcedure, reinterpret_cast<LPARAM>(""));
    ASSERT_NE(dialog, nullptr);
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 300);  // 200 units of 6/4 pixels
    EXPECT_EQ(client.bottom, 163); // 100 units of 13/8 pixels
    // 4 by 8 dialog units map to one base unit each way, so the mapped rectangle gives the
    // horizontal and vertical base units in pixels.
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(units.right, 6);
    EXPECT_EQ(units.bottom, 13);
    DestroyWindow(dialog);
}

// F1 asks the control with the focus for help; left to the default procedure, the request
// travels up to the dialog, which learns which control it was about. F1 with Shift is no help
// request.
class CHelpDialog : public CTestDialog {
public:
    // Keeps a copy of each request and returns TRUE, so it counts as handled.
    BOOL OnHelpInfo(HELPINFO* help) override {
        asked.push_back(*help);
        return TRUE;
    }
    std::vector<HELPINFO> asked;
};

TEST_F(DialogTest, F1AsksTheDialogForHelpAboutTheFocusedControl) {
    HWND number = nullptr;
    m_user.OnDialog("Test dialog", [&](ui::UserSession& user) {
        number = user.Item(kNumber);
        user.Focus(number);
        user.Key(VK_F1);
        user.Key(VK_F1, ui::kShift);
        EXPECT_TRUE(IsWindowVisible(user.Window()));
        user.Key(VK_ESCAPE);
    });
    CHelpDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Exactly one request arrived: F1 asked once, and Shift+F1 asked nothing. It names the focused
    // number edit by both its ID and its handle.
    ASSERT_EQ(dialog.asked.size(), 1u);
    EXPECT_EQ(dialog.asked[0].cbSize, sizeof(HELPINFO));
    EXPECT_EQ(dialog.asked[0].iContextType, HELPINFO_WINDOW);
    EXPECT_EQ(dialog.asked[0].iCtrlId, kNumber);
    EXPECT_EQ(dialog.asked[0].hItemHandle, number);
}

} // namespace
} // namespace vsp::test
