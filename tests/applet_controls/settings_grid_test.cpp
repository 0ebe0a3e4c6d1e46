// Described settings in the settings grid and the settings tabs: rows, statuses, refusals,
// choices, spin ranges, methods, and the exchanges that fill and commit them.

#include "applet/common/config_ex.h"
#include "applet/common/config_methods.h"
#include "applet/common/inplace_editors.h"
#include "applet/common/property_buddies.h"
#include "applet/common/settings_grid.h"
#include "tests/applet_controls/applet_fixture.h"

namespace vsp::test {
namespace {

// The two GROUP lines become section rows, so ten lines give ten rows. The tests rely on the S=
// texts: Delay's makes it an irrelevant, read-only row when Mode is 0; Host's "A" colours its
// value; Forced's "F9600" forces 9600 read-only.
constexpr char kDescription[] =
    "T=GROUP;D=Serial;\n"
    "T=INT;I=Baud;D=Baud rate;X=9600;C=EDIT/SPIN;V=Baud>115200 ? \"Too fast\" : \"\";\n"
    "T=BYTE;I=Mode;D=Mode;X=1;C=STATIC;O=Off/0/On/1;\n"
    "T=WORD;I=Delay;D=Delay;X=5;C=EDIT/SPIN;V=Delay>1000 ? \"Too long\" : \"\";"
    "S=Mode==0 ? \"i\" : \"\";\n"
    "T=CHAR;I=Char;D=Char;C=EDIT/SPIN;M=CHARDLG;\n"
    "T=BYTE;I=Flag;D=Flag;X=1;C=EDIT;O=Off/0/On/1;\n"
    "T=GROUP;D=Network;\n"
    "T=STRING;I=Host;D=Host;X=abc;C=EDIT;S=\"A\";\n"
    "T=INT;I=Forced;D=Forced;C=EDIT;S=\"F9600\";\n"
    "T=STRING;I=Name;D=Name;C=EDIT/SPIN;MAXLEN=5;\n";

// Dialog id of the tab control, by which the session's SelectTab finds it.
constexpr int kTabsId = 970;

// Each test loads the description into m_settings. The grid and the tabs get windows only through
// FillGrid or FillTabs, so TearDown destroys whichever exists.
class SettingsGridTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        CString error;
        // The loader's error text is streamed into the failure message.
        ASSERT_TRUE(m_settings.LoadText(kDescription, &error)) << error;
        m_session = std::make_unique<ui::UserSession>(Host().m_hWnd);
    }

    void TearDown() override {
        m_session.reset();
        if (m_grid.m_hWnd != nullptr)
            m_grid.DestroyWindow();
        if (m_tabs.m_hWnd != nullptr)
            m_tabs.DestroyWindow();
        AppletTest::TearDown();
    }

    void FillGrid() {
        ASSERT_TRUE(m_grid.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                    Host().PlaceholderRect(), &Host(), CPropertyCtrl::kHostId));
        // TRUE fills the grid from the settings; LoadingCommitsTheOpenEditor uses FALSE to send
        // the grid's values back.
        CConfigCtrlExchange exchange(TRUE, &m_grid);
        ASSERT_TRUE(exchange.Exchange(&m_settings));
        // Called once after the fill, before any test reads the rows' states.
        m_grid.UpdateStatuses(nullptr);
    }

    // Finds the first row whose displayed name matches, or -1 if none does.
    int RowOf(const char* description) {
        for (int row = 0; row < m_grid.GetRowCount(); ++row)
            if (m_grid.GetRow(row)->m_name == description)
                return row;
        return -1;
    }

    void ClickValue(int row) {
        m_session->ClickAt(m_grid.m_hWnd, POINT{m_grid.GetNameWidth() + 20, row * 18 + 9});
    }

    // Assumes an editor is open on the current row.
    std::string EditorText() {
        CString text;
        m_grid.GetCurrentEditor()->GetWindowText(text);
        return text.Str();
    }

    void FillTabs() {
        // A real tab control, made a child of the host and subclassed into m_tabs, so that the
        // exchange can add a page per group to it.
        HWND tabs =
            CreateWindowExA(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 320,
                            200, Host().m_hWnd, reinterpret_cast<HMENU>(kTabsId), nullptr, nullptr);
        ASSERT_TRUE(m_tabs.SubclassWindow(tabs));
        CConfigTabExchange exchange(TRUE, &m_tabs);
        ASSERT_TRUE(exchange.Exchange(&m_settings));
    }

    std::pair<int, int> SpinRangeOf(const char* description) {
        ClickValue(RowOf(description));
        CInPlaceCtrl* editor = m_grid.GetCurrentEditor();
        // Returns {-1, -1} when the click opened no editor or the editor has no spin.
        CBuddyWnd* spin = editor != nullptr ? editor->FindBuddy(RUNTIME_CLASS(CSpinWnd)) : nullptr;
        if (spin == nullptr)
            return {-1, -1};
        int low = 0, high = 0;
        spin->SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
        return {low, high};
    }

    CConfigEx m_settings;
    CConfigCtrl m_grid;
    CConfigTabCtrl m_tabs;
    std::unique_ptr<ui::UserSession> m_session;
};

TEST_F(SettingsGridTest, RowsShowTheSettingsWithTheirStatuses) {
    FillGrid();
    std::vector<std::string> names;
    for (int row = 0; row < m_grid.GetRowCount(); ++row)
        names.push_back(m_grid.GetRow(row)->m_name.Str());
    // Section rows stand in place, in the description's order.
    EXPECT_EQ(names, (std::vector<std::string>{"Serial", "Baud rate", "Mode", "Delay", "Char", "Flag",
                                               "Network", "Host", "Forced", "Name"}));
    EXPECT_EQ(m_grid.GetRow(0)->m_kind, PRK_SECTION);
    // A stored 1 shows the name of its choice.
    EXPECT_EQ(m_grid.GetRow(RowOf("Mode"))->m_valueText, "On");
    CPropertyRow* host = m_grid.GetRow(RowOf("Host"));
    EXPECT_EQ(host->m_state, PRS_VALUECOLOR);
    EXPECT_EQ(host->m_valueColor, RGB(128, 0, 0));
    CPropertyRow* forced = m_grid.GetRow(RowOf("Forced"));
    EXPECT_EQ(forced->m_state, PRS_READONLY);
    // Forced has no value of its own in the description; its status gives both the row and the
    // setting 9600.
    EXPECT_EQ(forced->m_valueText, "9600");
    EXPECT_EQ(m_settings.GetInt("Forced", 0), 9600);
    // With Mode at 1, Delay's status text is empty and the row keeps state 0.
    EXPECT_EQ(m_grid.GetRow(RowOf("Delay"))->m_state, 0u);
}

TEST_F(SettingsGridTest, PickingAChoiceUpdatesTheOtherRowsStatuses) {
    FillGrid();
    Host().codes.clear();
    ClickValue(RowOf("Mode"));
    EXPECT_EQ(EditorText(), "On"); // a static editor shows the choice's name
    m_session->Key(VK_SPACE, ui::kControl);
    ASSERT_NE(m_grid.GetCurrentEditor()->GetChoicesList(), nullptr);
    // From "On", Up selects "Off". Return stores 0, and Delay's status then turns it read-only and
    // "(irrelevant)".
    m_session->Key(VK_UP);
    m_session->Key(VK_RETURN);
    EXPECT_EQ(m_settings.GetInt("Mode", -1), 0);
    EXPECT_EQ(m_grid.GetRow(RowOf("Mode"))->m_valueText, "Off");
    CPropertyRow* delay = m_grid.GetRow(RowOf("Delay"));
    EXPECT_EQ(delay->m_valueText, "(irrelevant)");
    EXPECT_EQ(delay->m_state, PRS_READONLY);
    EXPECT_TRUE(m_settings.FindItem("Mode")->IsModified());
    ClickValue(RowOf("Delay"));
    // The now read-only Delay row opens no editor.
    EXPECT_EQ(m_grid.GetCurrentEditor(), nullptr);
}

TEST_F(SettingsGridTest, TextThatIsNotANumberIsRefusedAndTheEditorStays) {
    FillGrid();
    int baud = RowOf("Baud rate");
    ClickValue(baud);
    // Fill sets the editor's text through its dialog id; "abc" cannot convert for an INT setting.
    m_session->Fill(GetDlgCtrlID(m_grid.GetCurrentEditor()->m_hWnd), "abc");
    ClickValue(RowOf("Name"));
    // The move is refused and a hand-icon message box explains why. The stored value stays 9600,
    // yet the item already counts as modified.
    EXPECT_EQ(m_grid.GetCurrentRow(), baud);
    std::vector<ui::ShownText> shown = m_user.Transcript();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "This is not a number");
    EXPECT_EQ(shown.back().caption, "Invalid setting value");
    EXPECT_EQ(shown.back().type, static_cast<UINT>(MB_ICONHAND));
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 9600);
    EXPECT_TRUE(m_settings.FindItem("Baud")->IsModified());
}

TEST_F(SettingsGridTest, ARefusingValidatorShowsItsMessageAndKeepsTheValue) {
    FillGrid();
    int baud = RowOf("Baud rate");
    ClickValue(baud);
    // 150000 is above the 115200 in Baud's V= text, so Return shows "Too fast". Unlike a failed
    // conversion, the value is stored anyway.
    m_session->Fill(GetDlgCtrlID(m_grid.GetCurrentEditor()->m_hWnd), "150000");
    m_session->Key(VK_RETURN);
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::MessageBox).back(), "Too fast");
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 150000);
    // A value the validator accepts lets the move to Name go through and replaces the stored
    // 150000.
    m_session->Fill(GetDlgCtrlID(m_grid.GetCurrentEditor()->m_hWnd), "57600");
    ClickValue(RowOf("Name"));
    EXPECT_EQ(m_grid.GetCurrentRow(), RowOf("Name"));
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 57600);
}

TEST_F(SettingsGridTest, AnEditRowWithChoicesEditsTheRawValue) {
    FillGrid();
    int flag = RowOf("Flag");
    EXPECT_EQ(m_grid.GetRow(flag)->m_valueText, "On");
    ClickValue(flag);
    // Unlike the STATIC Mode row, an EDIT row with choices opens on the raw number while the row
    // shows the choice's name. Committing 0 turns the display to "Off".
    EXPECT_EQ(EditorText(), "1");
    m_session->Fill(GetDlgCtrlID(m_grid.GetCurrentEditor()->m_hWnd), "0");
    ClickValue(RowOf("Name"));
    EXPECT_EQ(m_grid.GetRow(flag)->m_valueText, "Off");
}

TEST_F(SettingsGridTest, ValidatorsNarrowTheSpinRange) {
    FillGrid();
    // Delay's validator refuses values above 1000, so its spin stops there rather than at WORD's
    // 65535; Baud's spin stops at 115200.
    EXPECT_EQ(SpinRangeOf("Delay"), (std::pair<int, int>{0, 1000}));
    EXPECT_EQ(SpinRangeOf("Baud rate"), (std::pair<int, int>{0, 115200}));
}

// A type name, used also as the setting's I= and D= text, and the spin range expected for it.
struct SpinCase {
    const char* type;
    std::pair<int, int> range;
};

TEST_F(SettingsGridTest, EachTypeSpinsOverItsOwnRange) {
    const SpinCase cases[] = {
        {"CHAR", {0, 127}},         {"BYTE", {0, 255}},       {"SHORT", {0, 32767}},
        {"WORD", {0, 65535}},       {"INT", {0, 2147483647}}, {"LONG", {0, 2147483647}},
        {"DWORD", {0, 2147483647}}, {"STRING", {0, 100}}, // no range of its own: the grid's
    };
    std::string description;
    // One EDIT/SPIN line per type, named by the type, so RowOf can find each row by its type text.
    for (const SpinCase& test : cases)
        description += std::string("T=") + test.type + ";I=" + test.type + ";D=" + test.type +
                       ";C=EDIT/SPIN;\n";
    CString error;
    ASSERT_TRUE(m_settings.LoadText(description, &error)) << error;
    FillGrid();
    for (const SpinCase& test : cases)
        EXPECT_EQ(SpinRangeOf(test.type), test.range) << test.type;
}

TEST_F(SettingsGridTest, TextLimitAndMethodDialog) {
    FillGrid();
    ClickValue(RowOf("Name"));
    // MAXLEN=5 cuts eight typed letters to "abcde".
    m_session->Type("abcdefgh");
    EXPECT_EQ(EditorText(), "abcde");
    BYTE preset = 0;
    // Replaces the char dialog with a function that records the preset byte and returns 'Z' with
    // IDOK; the runner is reset to nullptr at the end.
    SetCharDialogRunner([&](CWnd*, BYTE* character) {
        preset = *character;
        *character = 'Z';
        return static_cast<INT_PTR>(IDOK);
    });
    // 65 is 'A', the preset the dialog should receive. 'Z' is 90, which the editor then shows.
    m_settings.SetInt("Char", 65);
    ClickValue(RowOf("Char"));
    m_session->Key(VK_SPACE, ui::kControl);
    EXPECT_EQ(preset, 'A');
    EXPECT_EQ(m_settings.GetInt("Char", 0), 'Z');
    EXPECT_EQ(EditorText(), "90");
    EXPECT_FALSE(m_settings.FindItem("Char")->IsModified()); // a method dialog does not mark it
    SetCharDialogRunner(nullptr);
}

TEST_F(SettingsGridTest, LoadingCommitsTheOpenEditor) {
    FillGrid();
    ClickValue(RowOf("Baud rate"));
    m_session->Fill(GetDlgCtrlID(m_grid.GetCurrentEditor()->m_hWnd), "19200");
    // FALSE sends the grid's values to the settings; the editor's uncommitted 19200 is committed
    // first, so it reaches the setting.
    CConfigCtrlExchange exchange(FALSE, &m_grid);
    EXPECT_TRUE(exchange.Exchange(&m_settings));
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 19200);
}

TEST_F(SettingsGridTest, TabsHoldAPagePerGroupAndAllLastSharingTheRows) {
    FillTabs();
    // One tab per GROUP, plus a final "All".
    ASSERT_EQ(m_tabs.GetItemCount(), 3);
    std::vector<std::string> titles;
    for (int tab = 0; tab < 3; ++tab) {
        char text[32] = {};
        TCITEMA item{TCIF_TEXT, 0, 0, text, sizeof(text), 0, 0};
        m_tabs.GetItem(tab, &item);
        titles.push_back(text);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Serial", "Network", "All"}));
    EXPECT_EQ(m_tabs.GetCurSel(), 0);
    CConfigCtrl* serial = m_tabs.GetCurrentPage();
    ASSERT_NE(serial, nullptr);
    EXPECT_TRUE(serial->IsWindowVisible());
    // GetPages()[0] is the All page although its tab is last. It holds all ten rows; Serial holds
    // its five settings, which are the same row objects.
    CConfigCtrl* all = m_tabs.GetPages()[0].get();
    EXPECT_EQ(all->GetRowCount(), 10);
    ASSERT_EQ(serial->GetRowCount(), 5);
    EXPECT_EQ(serial->GetRow(0), all->GetRow(1)); // one row object on two pages
    EXPECT_EQ(serial->GetRow(2)->m_valueText, "5");

    // Selecting tab 2 shows All and hides Serial.
    m_session->SelectTab(kTabsId, 2);
    EXPECT_EQ(m_tabs.GetCurrentPage(), all);
    EXPECT_FALSE(serial->IsWindowVisible());
    EXPECT_TRUE(all->IsWindowVisible());
    // Counted from the Serial section at row 0: Baud rate 1 through Flag 5, Network 6, Host 7.
    EXPECT_EQ(all->GetRow(9 - 1)->m_state, PRS_READONLY); // Forced
}

TEST_F(SettingsGridTest, ARefusedCommitKeepsTheCurrentTab) {
    FillTabs();
    CConfigCtrl* serial = m_tabs.GetCurrentPage();
    ASSERT_NE(serial, nullptr);
    ASSERT_EQ(serial->GetRow(0)->m_name, "Baud rate");
    // The Serial page has no section row, so y = 9 hits Baud rate.
    m_session->ClickAt(serial->m_hWnd, POINT{serial->GetNameWidth() + 20, 9});
    ASSERT_NE(serial->GetCurrentEditor(), nullptr);
    int editor = GetDlgCtrlID(serial->GetCurrentEditor()->m_hWnd);
    m_session->Fill(editor, "abc");
    // A tab change first commits the open editor. The failed conversion keeps tab 0 selected and
    // its page shown, with exactly one message box.
    m_session->SelectTab(kTabsId, 2);
    EXPECT_EQ(m_tabs.GetCurSel(), 0);
    EXPECT_EQ(m_tabs.GetCurrentPage(), serial);
    EXPECT_TRUE(serial->IsWindowVisible());
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::MessageBox),
              std::vector<std::string>{"This is not a number"});
    // With a number the commit succeeds and the switch to All happens.
    m_session->Fill(editor, "19200");
    m_session->SelectTab(kTabsId, 2);
    EXPECT_EQ(m_tabs.GetCurSel(), 2);
    EXPECT_FALSE(serial->IsWindowVisible());
    EXPECT_EQ(m_settings.GetInt("Baud", 0), 19200);
    // The row is shared, so the All page shows the new value as well.
    EXPECT_EQ(m_tabs.GetCurrentPage()->GetRow(1)->m_valueText, "19200");
}

} // namespace
} // namespace vsp::test
