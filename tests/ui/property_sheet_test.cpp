// Property sheets: pages made when first shown (or at once), page switching, Apply, OK and
// Cancel with the notifications in their order, the layout, and the class library's sheets and
// pages with data exchange.

#include "tests/ui/ui_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace vsp::test {
namespace {

// Template ids of the three pages.
constexpr int kNumberPage = 300;
constexpr int kNamePage = 301;
constexpr int kThirdPage = 302;
// Control ids on the pages; the third page uses kName, the name page's id, for its input.
constexpr int kNumber = 3001;
constexpr int kFlag = 3002;
constexpr int kName = 3011;
// Id of the string holding the name page's tab title, "Naming".
constexpr UINT kNamePageTitle = 310;
// The caption the modal tests use to find the sheet they act on.
constexpr char kCaption[] = "Port settings";

// Every page has a label, an input of the given class and id, and a Flag check box. The name page
// is 220 x 90 dialog units; the others are 180 x 120.
ui::DialogTemplate PageTemplate(int id, const char* caption, int control, const char* controlClass) {
    return ui::DialogTemplate{
        id,
        caption,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
        0,
        0,
        id == kNamePage ? 220 : 180,
        id == kNamePage ? 90 : 120,
        {
            {"STATIC", "Value:", IDC_STATIC, WS_VISIBLE, 7, 9, 40, 8},
            {controlClass, "", control, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 50, 7, 80, 12},
            {"BUTTON", "Flag", kFlag, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 50, 30, 80, 10},
        }};
}

// What a page written against the platform answers, and the log all pages write.
struct PageScript {
    std::string name;
    // Result for PSN_KILLACTIVE: TRUE keeps the page from being left.
    LRESULT killActive = 0;
    // Result for PSN_APPLY, one of the PSNRET_ codes.
    LRESULT apply = PSNRET_NOERROR;
    // Result for PSN_QUERYCANCEL: TRUE refuses the cancel.
    LRESULT queryCancel = 0;
    // The log shared by all pages; it must be set before the page gets any message.
    std::vector<std::string>* log = nullptr;
};

// Names notification codes for the log; any code not listed logs as "other".
std::string CodeName(UINT code) {
    switch (code) {
    case PSN_SETACTIVE:
        return "setactive";
    case PSN_KILLACTIVE:
        return "killactive";
    case PSN_APPLY:
        return "apply";
    case PSN_RESET:
        return "reset";
    case PSN_QUERYCANCEL:
        return "querycancel";
    case PSN_HELP:
        return "help";
    default:
        return "other";
    }
}

// Each page's script pointer travels in its page record's lParam, and WM_INITDIALOG stores it in
// DWL_USER. Messages that arrive before that find no script and return FALSE.
INT_PTR ScriptedPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* record = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
        SetWindowLongA(page, DWL_USER, record->lParam);
        auto* script = reinterpret_cast<PageScript*>(record->lParam);
        script->log->push_back(script->name + " init");
        return TRUE;
    }
    auto* script = reinterpret_cast<PageScript*>(GetWindowLongA(page, DWL_USER));
    if (message == WM_HELP && script != nullptr) {
        const auto* help = reinterpret_cast<const HELPINFO*>(lParam);
        // Logs "page" when help is asked for the page itself, otherwise the id of the control it
        // was asked for, e.g. "A help 3001".
        script->log->push_back(
            script->name + " help " +
            (help->hItemHandle == page ? std::string("page") : std::to_string(help->iCtrlId)));
        return TRUE;
    }
    if (message != WM_NOTIFY || script == nullptr)
        return FALSE;
    auto* notify = reinterpret_cast<PSHNOTIFY*>(lParam);
    std::string entry = script->name + " " + CodeName(notify->hdr.code);
    LRESULT answer = 0;
    switch (notify->hdr.code) {
    case PSN_KILLACTIVE:
        answer = script->killActive;
        break;
    case PSN_APPLY:
        // A nonzero lParam on PSN_APPLY marks the apply done by OK, logged as " closing".
        entry += notify->lParam != 0 ? " closing" : "";
        answer = script->apply;
        break;
    case PSN_QUERYCANCEL:
        answer = script->queryCancel;
        break;
    default:
        break;
    }
    script->log->push_back(entry);
    // The answer goes through DWL_MSGRESULT, and returning TRUE tells the sheet to take it. Every
    // notification is logged, even ones answered with 0.
    SetWindowLongA(page, DWL_MSGRESULT, answer);
    return TRUE;
}

// Called for the page's lifetime events because MakePage sets PSP_USECALLBACK. It logs only the
// release and returns TRUE for every message, which lets the page be created.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGEA* record) {
    auto* script = reinterpret_cast<PageScript*>(record->lParam);
    if (message == PSPCB_RELEASE)
        script->log->push_back(script->name + " release");
    return TRUE;
}

class PropertySheetTest : public UiTest {
protected:
    // Registers the three templates and the title string in the application instance, and points
    // every script at the one log.
    void SetUp() override {
        UiTest::SetUp();
        HINSTANCE module = ui::ApplicationInstance();
        ui::AddDialog(module, PageTemplate(kNumberPage, "Numbers", kNumber, "EDIT"));
        ui::AddDialog(module, PageTemplate(kNamePage, "Names", kName, "EDIT"));
        ui::AddDialog(module, PageTemplate(kThirdPage, "Third", kName, "EDIT"));
        ui::AddStrings(module, {{kNamePageTitle, "Naming"}});
        for (PageScript& script : m_scripts)
            script.log = &m_log;
        m_scripts[0].name = "A";
        m_scripts[1].name = "B";
        m_scripts[2].name = "C";
    }

    // The script is passed by address, so it must outlive the page handle and any sheet that holds
    // it.
    HPROPSHEETPAGE MakePage(int templateId, PageScript& script, DWORD flags = 0) {
        PROPSHEETPAGEA page{};
        page.dwSize = sizeof(page);
        page.dwFlags = PSP_USECALLBACK | flags;
        page.hInstance = ui::ApplicationInstance();
        page.pszTemplate = MAKEINTRESOURCEA(templateId);
        page.pfnDlgProc = ScriptedPage;
        page.lParam = reinterpret_cast<LPARAM>(&script);
        page.pfnCallback = PageCallback;
        return CreatePropertySheetPageA(&page);
    }

    // A sheet of three pages: A, B (made at once) and C.
    PROPSHEETHEADERA Header(DWORD flags) {
        // B is made with PSP_PREMATURE, so its window is created with the sheet rather than on
        // first showing.
        m_handles = {MakePage(kNumberPage, m_scripts[0]), MakePage(kNamePage, m_scripts[1], PSP_PREMATURE),
                     MakePage(kThirdPage, m_scripts[2])};
        PROPSHEETHEADERA header{};
        header.dwSize = sizeof(header);
        header.dwFlags = flags;
        header.hInstance = ui::ApplicationInstance();
        header.pszCaption = kCaption;
        header.nPages = static_cast<UINT>(m_handles.size());
        // The header points into m_handles, which stays alive and unchanged until the next Header
        // call.
        header.phpage = m_handles.data();
        return header;
    }

    HWND ModelessSheet(DWORD flags = 0) {
        PROPSHEETHEADERA header = Header(flags | PSH_MODELESS);
        auto sheet = reinterpret_cast<HWND>(PropertySheetA(&header));
        // Marks in the log where sheet creation ended.
        m_log.push_back("--");
        return sheet;
    }

    static HWND CurrentPage(HWND sheet) {
        return reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    }

    // Returns the log and leaves it empty for the next step.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> taken;
        taken.swap(m_log);
        return taken;
    }

    std::vector<std::string> m_log;
    PageScript m_scripts[3];
    std::vector<HPROPSHEETPAGE> m_handles;
};

TEST_F(PropertySheetTest, PagesAreMadeWhenFirstShownUnlessPremature) {
    HWND sheet = ModelessSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(ui::IsPropertySheet(sheet));
    EXPECT_EQ(Text(sheet), kCaption);
    // B comes first because it is premature. Then the first page, A, is made and activated; C
    // stays unmade.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B init", "A init", "A setactive", "--"}));
    HWND tab = reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(GetDlgCtrlID(tab), AFX_IDC_TAB_CONTROL);
    EXPECT_EQ(SendMessageA(tab, TCM_GETITEMCOUNT, 0, 0), 3);
    HWND first = CurrentPage(sheet);
    EXPECT_EQ(ui::DialogTemplateId(first), kNumberPage);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(GetParent(first), sheet);

    ui::UserSession user(sheet);
    // Leaving A sends it killactive; then C, made only now, is initialised and activated.
    user.SelectTab(AFX_IDC_TAB_CONTROL, 2);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A killactive", "C init", "C setactive"}));
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_EQ(ui::DialogTemplateId(CurrentPage(sheet)), kThirdPage);
    EXPECT_EQ(SendMessageA(tab, TCM_GETCURSEL, 0, 0), 2);

    DestroyWindow(sheet);
    // All three pages are made by now, and destroying the sheet releases them last page first.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C release", "B release", "A release"}));
}

// F1 on a control of the page asks the page about that control; F1 on the sheet's own
// controls (its tabs) asks the page in front about itself.
TEST_F(PropertySheetTest, F1AsksThePageInFront) {
    HWND sheet = ModelessSheet();
    TakeLog();
    ui::UserSession user(sheet);
    // The tab control belongs to the sheet, so F1 there asks page A about itself. F1 on the number
    // edit asks A about control 3001.
    user.Focus(reinterpret_cast<HWND>(SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0)));
    user.Key(VK_F1);
    user.Focus(GetDlgItem(CurrentPage(sheet), kNumber));
    user.Key(VK_F1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A help page", "A help 3001"}));
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, APageThatRefusesToBeLeftStaysCurrent) {
    // With this set, A refuses every departure.
    m_scripts[0].killActive = TRUE;
    HWND sheet = ModelessSheet();
    TakeLog();
    ui::UserSession user(sheet);
    user.SelectTab(AFX_IDC_TAB_CONTROL, 1);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A killactive"}));
    EXPECT_EQ(ui::DialogTemplateId(CurrentPage(sheet)), kNumberPage);
    EXPECT_EQ(SendMessageA(GetDlgItem(sheet, AFX_IDC_TAB_CONTROL), TCM_GETCURSEL, 0, 0), 0);
    // Switching by message is refused too and returns FALSE.
    EXPECT_FALSE(SendMessageA(sheet, PSM_SETCURSEL, 1, 0));
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, ApplyGoesToTheMadePagesAndWaitsForAChange) {
    HWND sheet = ModelessSheet();
    TakeLog();
    ui::UserSession user(sheet);
    // Apply starts disabled and turns on once a page reports a change.
    EXPECT_FALSE(user.IsEnabled(ID_APPLY_NOW));
    SendMessageA(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(CurrentPage(sheet)), 0);
    EXPECT_TRUE(user.IsEnabled(ID_APPLY_NOW));
    user.Click(ID_APPLY_NOW);
    // Apply first lets the current page leave, then applies each made page in order (never C,
    // which was not made), then reactivates the current page.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A killactive", "A apply", "B apply", "A setactive"}));
    EXPECT_FALSE(user.IsEnabled(ID_APPLY_NOW));

    user.Click(IDOK);
    // OK applies with the closing flag and, with nothing refused, leaves no current page.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A killactive", "A apply closing", "B apply closing"}));
    EXPECT_EQ(CurrentPage(sheet), nullptr);
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, AnInvalidPageStopsTheApply) {
    m_scripts[1].apply = PSNRET_INVALID;
    HWND sheet = ModelessSheet();
    TakeLog();
    ui::UserSession user(sheet);
    user.Click(IDOK);
    // B's PSNRET_INVALID stops the apply and makes B current, so B gets setactive.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A killactive", "A apply closing", "B apply closing",
                                                   "B setactive"}));
    EXPECT_EQ(ui::DialogTemplateId(CurrentPage(sheet)), kNamePage);

    m_scripts[1].apply = PSNRET_INVALID_NOCHANGEPAGE;
    m_scripts[0].apply = PSNRET_INVALID_NOCHANGEPAGE;
    user.Click(IDOK);
    // With B now current, PSNRET_INVALID_NOCHANGEPAGE from A stops the apply at once. B is not
    // applied and stays current.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B killactive", "A apply closing"}));
    EXPECT_EQ(ui::DialogTemplateId(CurrentPage(sheet)), kNamePage);
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, CancelAsksTheCurrentPageAndResetsTheMadeOnes) {
    // A refuses to cancel, so Escape only asks it and the sheet stays.
    m_scripts[0].queryCancel = TRUE;
    HWND sheet = ModelessSheet();
    TakeLog();
    ui::UserSession user(sheet);
    user.Key(VK_ESCAPE);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A querycancel"}));
    EXPECT_NE(CurrentPage(sheet), nullptr);
    m_scripts[0].queryCancel = FALSE;
    user.Click(IDCANCEL);
    // Once A agrees, cancel resets each made page in order and leaves no current page.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A querycancel", "A reset", "B reset"}));
    EXPECT_EQ(CurrentPage(sheet), nullptr);
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, AModalSheetAnswersWhetherSomethingWasApplied) {
    // Each rule acts on the modal sheet found by caption while PropertySheetA runs. A new Header
    // each time makes a fresh set of page handles.
    m_user.OnDialog(kCaption, [](ui::UserSession& user) { user.Click(IDOK); });
    PROPSHEETHEADERA header = Header(0);
    // OK after an apply answers 1; Cancel answers 0.
    EXPECT_EQ(PropertySheetA(&header), 1);

    m_user.OnDialog(kCaption, [](ui::UserSession& user) { user.Click(IDCANCEL); });
    header = Header(0);
    EXPECT_EQ(PropertySheetA(&header), 0);

    m_user.OnDialog(kCaption, [](ui::UserSession& user) {
        SendMessageA(user.Window(), PSM_REBOOTSYSTEM, 0, 0);
        user.Key(VK_RETURN);
    });
    header = Header(0);
    // After PSM_REBOOTSYSTEM, OK by Enter answers ID_PSREBOOTSYSTEM instead of 1.
    EXPECT_EQ(PropertySheetA(&header), ID_PSREBOOTSYSTEM);
    // Every dialog rule was used.
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

TEST_F(PropertySheetTest, TheButtonsLineUpUnderTheTabControl) {
    // PSH_NOAPPLYNOW leaves out the Apply button, and PSH_PROPTITLE puts "Properties for " before
    // the caption.
    HWND sheet = ModelessSheet(PSH_NOAPPLYNOW | PSH_PROPTITLE);
    EXPECT_EQ(Text(sheet), std::string("Properties for ") + kCaption);
    EXPECT_EQ(GetDlgItem(sheet, ID_APPLY_NOW), nullptr);
    auto clientRect = [sheet](HWND control) {
        RECT rect{};
        GetWindowRect(control, &rect);
        // Converts both corners of a control's screen rectangle into the sheet's client
        // coordinates.
        MapWindowPoints(nullptr, sheet, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    };
    RECT tab = clientRect(GetDlgItem(sheet, AFX_IDC_TAB_CONTROL));
    RECT ok = clientRect(GetDlgItem(sheet, IDOK));
    RECT cancel = clientRect(GetDlgItem(sheet, IDCANCEL));
    RECT page = clientRect(CurrentPage(sheet));
    // Cancel is right-aligned with the tab control, OK sits left of it on the same row, both
    // buttons are below the tabs, and the page lies inside the tab area.
    EXPECT_EQ(cancel.right, tab.right);
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_GT(ok.top, tab.bottom);
    EXPECT_LT(ok.right, cancel.left);
    EXPECT_GT(page.top, tab.top);
    EXPECT_LE(page.bottom, tab.bottom);
    // The largest page (220 x 90 units) fits the page area.
    RECT largest{0, 0, 220, 90};
    // MapDialogRect turns the 220 x 90 dialog units into pixels with the sheet's own font, so the
    // page width must match that exactly.
    MapDialogRect(sheet, &largest);
    EXPECT_EQ(page.right - page.left, largest.right);
    EXPECT_GE(page.bottom - page.top, largest.bottom);
    DestroyWindow(sheet);
}

TEST_F(PropertySheetTest, PagesComeAndGoWhileTheSheetIsShown) {
    HWND sheet = ModelessSheet();
    TakeLog();
    // Removing index 0 releases A, the current page, and B, already made, becomes current.
    SendMessageA(sheet, PSM_REMOVEPAGE, 0, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A release", "B setactive"}));
    EXPECT_EQ(ui::DialogTemplateId(CurrentPage(sheet)), kNamePage);
    PageScript extra;
    extra.name = "D";
    extra.log = &m_log;
    // The new page D reuses the number template; the tabs are now B, C and D.
    EXPECT_TRUE(SendMessageA(sheet, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(MakePage(kNumberPage, extra))));
    EXPECT_EQ(SendMessageA(GetDlgItem(sheet, AFX_IDC_TAB_CONTROL), TCM_GETITEMCOUNT, 0, 0), 3);
    // With A gone, D is the only page on the number template, so selecting by that id picks it.
    EXPECT_TRUE(SendMessageA(sheet, PSM_SETCURSELID, 0, kNumberPage));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B killactive", "D init", "D setactive"}));
    DestroyWindow(sheet);
    // D is released while extra is still in scope; releases run last page first.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"D release", "C release", "B release"}));
}

// The class library's pages.

class CNumberPage : public CPropertyPage {
public:
    // A library page on the number template whose fields move to and from the controls by data
    // exchange.
    CNumberPage() : CPropertyPage(kNumberPage) {}

    void DoDataExchange(CDataExchange* exchange) override {
        DDX_Text(exchange, kNumber, m_number);
        // Validation after the text exchange: a number outside 1 to 10 fails the exchange when the
        // page is left.
        DDV_MinMaxInt(exchange, m_number, 1, 10);
        DDX_Check(exchange, kFlag, m_flag);
    }
    // Counts applies, then lets the base class do its apply.
    BOOL OnApply() override {
        ++m_applied;
        return CPropertyPage::OnApply();
    }
    // Counts each time the destruction of the page window completes.
    void PostNcDestroy() override { ++m_released; }

    int m_number = 3;
    int m_flag = 0;
    int m_applied = 0;
    int m_released = 0;
};

class CNamePage : public CPropertyPage {
public:
    // Takes its tab title from string 310.
    CNamePage() : CPropertyPage(kNamePage, kNamePageTitle) {}

    void DoDataExchange(CDataExchange* exchange) override { DDX_Text(exchange, kName, m_name); }
    BOOL OnApply() override {
        ++m_applied;
        return CPropertyPage::OnApply();
    }
    void PostNcDestroy() override { ++m_released; }

    // Initial value shown in the name edit.
    CString m_name = "first";
    int m_applied = 0;
    int m_released = 0;
};

class MfcPropertySheetTest : public PropertySheetTest {
protected:
    void SetUp() override {
        PropertySheetTest::SetUp();
        // Pages load their titles when they are made: after the strings are there.
        m_numbers = std::make_unique<CNumberPage>();
        m_names = std::make_unique<CNamePage>();
        m_sheet.AddPage(m_numbers.get());
        m_sheet.AddPage(m_names.get());
    }

    // The sheet keeps only pointers to the pages, which the unique_ptrs below own.
    CPropertySheet m_sheet{kCaption};
    std::unique_ptr<CNumberPage> m_numbers;
    std::unique_ptr<CNamePage> m_names;
};

TEST_F(MfcPropertySheetTest, OkTakesTheValuesOfEveryPage) {
    m_user.OnDialog(kCaption, [this](ui::UserSession& user) {
        EXPECT_EQ(m_sheet.GetActivePage(), m_numbers.get());
        EXPECT_EQ(user.Text(kNumber), "3");
        HWND tab = m_sheet.GetTabControl()->m_hWnd;
        char title[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = sizeof(title);
        SendMessageA(tab, TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(title, "Naming");
        user.Fill(kNumber, "7");
        // Switching tabs moves the entered 7 into m_number, which passes the 1 to 10 check.
        user.SelectTab(AFX_IDC_TAB_CONTROL, 1);
        EXPECT_EQ(m_sheet.GetActiveIndex(), 1);
        EXPECT_EQ(user.Text(kName), "first");
        user.Fill(kName, "Bob");
        user.Click(IDOK);
    });
    // OK applies both made pages once, releases each page once and leaves no window behind.
    EXPECT_EQ(m_sheet.DoModal(), IDOK);
    EXPECT_EQ(m_numbers->m_number, 7);
    EXPECT_EQ(m_names->m_name, "Bob");
    EXPECT_EQ(m_numbers->m_applied, 1);
    EXPECT_EQ(m_names->m_applied, 1);
    EXPECT_EQ(m_numbers->m_released, 1);
    EXPECT_EQ(m_names->m_released, 1);
    EXPECT_EQ(m_numbers->m_hWnd, nullptr);
    EXPECT_EQ(m_sheet.m_hWnd, nullptr);
    EXPECT_TRUE(m_user.UnusedRules().empty());
}

TEST_F(MfcPropertySheetTest, AnInvalidValueKeepsItsPageCurrent) {
    // The rule answers the validation message box with OK.
    m_user.AnswerMessageBox("", IDOK);
    m_user.OnDialog(kCaption, [this](ui::UserSession& user) {
        user.Fill(kNumber, "50");
        user.SelectTab(AFX_IDC_TAB_CONTROL, 1);
        // 50 is outside 1 to 10, so leaving the page fails: the first page stays current and focus
        // returns to the number edit.
        EXPECT_EQ(m_sheet.GetActiveIndex(), 0);
        EXPECT_EQ(GetFocus(), user.Item(kNumber));
        user.Fill(kNumber, "5");
        user.Key(VK_RETURN);
    });
    // Enter presses OK once the value is valid.
    EXPECT_EQ(m_sheet.DoModal(), IDOK);
    EXPECT_EQ(m_numbers->m_number, 5);
    // The second page was never shown, so it never made a window to apply.
    EXPECT_EQ(m_names->m_applied, 0);
    // Only the one validation message box was shown.
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::MessageBox).size(), 1u);
}

TEST_F(MfcPropertySheetTest, SetModifiedEnablesApplyAndApplyKeepsTheSheetOpen) {
    m_user.OnDialog(kCaption, [this](ui::UserSession& user) {
        EXPECT_FALSE(user.IsEnabled(ID_APPLY_NOW));
        user.Fill(kNumber, "9");
        // SetModified marks the page changed, which enables Apply.
        m_numbers->SetModified();
        EXPECT_TRUE(user.IsEnabled(ID_APPLY_NOW));
        user.Click(ID_APPLY_NOW);
        EXPECT_FALSE(user.IsEnabled(ID_APPLY_NOW));
        EXPECT_EQ(m_numbers->m_applied, 1);
        EXPECT_EQ(m_numbers->m_number, 9);
        // Escape cancels after the apply, so m_number keeps the applied 9.
        user.Key(VK_ESCAPE);
    });
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(m_numbers->m_number, 9);
}

TEST_F(MfcPropertySheetTest, CtrlTabMovesToTheNextPage) {
    m_user.OnDialog(kCaption, [this](ui::UserSession& user) {
        user.Focus(kNumber);
        // Ctrl+Tab moves to the next page, and Ctrl+Shift+Tab moves back.
        user.Key(VK_TAB, ui::kControl);
        EXPECT_EQ(m_sheet.GetActivePage(), m_names.get());
        user.Key(VK_TAB, ui::kControl | ui::kShift);
        EXPECT_EQ(m_sheet.GetActivePage(), m_numbers.get());
        user.Click(IDCANCEL);
    });
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
}

TEST_F(MfcPropertySheetTest, TheSheetCanBeShownAgain) {
    // Set before the first DoModal, so that run opens on the name page.
    m_sheet.SetActivePage(1);
    m_user.OnDialog(kCaption, [](ui::UserSession& user) { user.Click(IDOK); });
    m_user.OnDialog(kCaption, [](ui::UserSession& user) {
        EXPECT_EQ(user.Text(kName), "first");
        user.Fill(kName, "again");
        user.Click(IDOK);
    });
    EXPECT_EQ(m_sheet.DoModal(), IDOK);
    EXPECT_EQ(m_sheet.DoModal(), IDOK);
    EXPECT_EQ(m_names->m_name, "again");
    // The page windows are made and destroyed once per run. The second run still shows "first"
    // because the first OK exchanged the unchanged text.
    EXPECT_EQ(m_names->m_released, 2);
}

TEST_F(MfcPropertySheetTest, PagesOfTheLibraryWorkInAPlatformSheet) {
    // As a system component holds an applet's pages: only the page records are handed over.
    HPROPSHEETPAGE pages[] = {CreatePropertySheetPageA(&m_numbers->m_psp),
                              CreatePropertySheetPageA(&m_names->m_psp)};
    // Only the library pages' m_psp records reach the platform sheet, which has no Apply button.
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_NOAPPLYNOW;
    header.pszCaption = "Device";
    header.nPages = 2;
    header.phpage = pages;
    m_user.OnDialog("Device", [](ui::UserSession& user) {
        user.Fill(kNumber, "4");
        user.Key(VK_RETURN);
    });
    // Enter gives OK, which exchanges 4 into the page and answers 1; the page is released once
    // when the sheet closes.
    EXPECT_EQ(PropertySheetA(&header), 1);
    EXPECT_EQ(m_numbers->m_number, 4);
    EXPECT_EQ(m_numbers->m_released, 1);
}

} // namespace
} // namespace vsp::test
