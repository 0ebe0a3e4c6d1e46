// The wizard framework: steps forward and back, refusal to leave, reloading, help.

#include "applet/common/wizard.h"
#include "tests/applet_controls/applet_fixture.h"

namespace vsp::test {
namespace {

// Ids under which SetUp registers the two dialog templates; kStepValue is the id of the step's
// edit control.
constexpr UINT kWizardTemplate = 930;
constexpr UINT kStepTemplate = 931;
constexpr int kStepValue = 932;

// A step whose edit is bound to m_value and limited to 0 through 10, so out-of-range text stops
// the wizard from leaving it.
class CTestStep : public CWizardStepDlg {
public:
    CTestStep(CWizardDlg* wizard, const char* topic) : CWizardStepDlg(kStepTemplate, wizard), m_topic(topic) {}

    void DoDataExchange(CDataExchange* exchange) override {
        // When the step is shown this writes m_value into the edit, which is how the first test
        // sees 7 appear; when it is left it reads the edit back.
        DDX_Text(exchange, kStepValue, m_value);
        // A value outside 0..10 makes MFC show a message box and fail the exchange; the second
        // test counts that box.
        DDV_MinMaxInt(exchange, m_value, 0, 10);
    }
    void GetHelpTopic(CString& topic) override { topic = m_topic; }
    // Counted on the step being left: one Back from the second step leaves second.backs at 1.
    void OnBack() override { ++backs; }

    int m_value = 1;
    int backs = 0;
    CString m_topic;
};

class CTestWizard : public CWizardDlg {
public:
    // Only first has a next step, so Next on second ends the wizard with IDOK; second's empty
    // topic should open no help.
    CTestWizard() : CWizardDlg(kWizardTemplate, nullptr), first(this, "first.htm"), second(this, "") {
        first.SetNextStep(&second);
    }
    BOOL OnInitDialog() override {
        CWizardDlg::OnInitDialog();
        ShowStep(&first, TRUE);
        return FALSE;
    }
    CTestStep first;
    CTestStep second;
};

class WizardTest : public AppletTest {
protected:
    void SetUp() override {
        AppletTest::SetUp();
        constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;
        // Next carries BS_DEFPUSHBUTTON, which is why Enter in the first test acts as Next.
        ui::AddDialog(ui::ApplicationInstance(),
                      ui::DialogTemplate{static_cast<int>(kWizardTemplate),
                                         "Wizard",
                                         WS_POPUP | WS_CAPTION,
                                         0,
                                         0,
                                         300,
                                         200,
                                         {{"STATIC", "", IDC_WIZARD_STEP_AREA, SS_BLACKFRAME, 5, 5, 290, 150},
                                          {"BUTTON", "", IDC_WIZARD_BACK, kButton, 100, 180, 50, 14},
                                          {"BUTTON", "", IDC_WIZARD_NEXT, kButton | BS_DEFPUSHBUTTON, 150, 180, 50, 14},
                                          {"BUTTON", "Cancel", IDCANCEL, kButton, 200, 180, 50, 14},
                                          {"BUTTON", "Help", IDHELP, kButton, 250, 180, 40, 14}}});
        // A captionless child control dialog sized to the 290 by 150 step area, holding the one
        // edit the data exchange reads.
        ui::AddDialog(ui::ApplicationInstance(),
                      ui::DialogTemplate{static_cast<int>(kStepTemplate),
                                         "",
                                         WS_CHILD | DS_CONTROL,
                                         0,
                                         0,
                                         290,
                                         150,
                                         {{"EDIT", "", kStepValue, WS_VISIBLE | WS_TABSTOP, 5, 5, 50, 12}}});
    }
};

TEST_F(WizardTest, StepsGoForwardAndBackWithTheButtonsFollowing) {
    CTestWizard wizard;
    m_user.OnDialog("Wizard", [&](ui::UserSession& user) {
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.first);
        EXPECT_FALSE(user.IsEnabled(IDC_WIZARD_BACK));
        EXPECT_EQ(user.Text(IDC_WIZARD_NEXT), "Next >");
        EXPECT_EQ(user.Text(IDC_WIZARD_BACK), "< Back");
        user.Click(IDC_WIZARD_NEXT);
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.second);
        EXPECT_TRUE(user.IsEnabled(IDC_WIZARD_BACK));
        EXPECT_FALSE(IsWindowVisible(wizard.first.m_hWnd));
        // The second step was reloaded from its variables when it was shown.
        wizard.second.m_value = 7;
        user.Click(IDC_WIZARD_BACK);
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.first);
        EXPECT_EQ(wizard.second.backs, 1);
        user.Key(VK_RETURN); // Enter is Next
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.second);
        // One character, "7", shows that showing the second step again copied the new m_value into
        // the edit.
        EXPECT_EQ(GetWindowTextLengthA(GetDlgItem(wizard.second.m_hWnd, kStepValue)), 1);
        char text[8];
        GetDlgItemTextA(wizard.second.m_hWnd, kStepValue, text, sizeof(text));
        EXPECT_STREQ(text, "7");
        user.Click(IDC_WIZARD_NEXT); // the last step ends the wizard
    });
    EXPECT_EQ(wizard.DoModal(), IDOK);
    // Three Next clicks and one Back ran, yet one history entry is expected.
    EXPECT_EQ(wizard.GetHistory().size(), 1u);
}

TEST_F(WizardTest, AStepThatCannotBeLeftKeepsTheWizardThere) {
    CTestWizard wizard;
    m_user.OnDialog("Wizard", [&](ui::UserSession& user) {
        // 99 is past the 0..10 limit, so the Next below must fail validation, keeping the first
        // step current and the history empty.
        user.Fill(kStepValue, "99");
        user.Click(IDC_WIZARD_NEXT);
        EXPECT_EQ(wizard.GetCurrentStep(), &wizard.first);
        EXPECT_TRUE(wizard.GetHistory().empty());
        user.Click(IDCANCEL);
    });
    EXPECT_EQ(wizard.DoModal(), IDCANCEL);
    EXPECT_EQ(m_user.Texts(ui::ShownText::Kind::MessageBox).size(), 1u);
}

TEST_F(WizardTest, HelpOpensTheStepsTopicAndNothingWithoutOne) {
    CTestWizard wizard;
    m_user.OnDialog("Wizard", [&](ui::UserSession& user) {
        // first.htm opens on the first step; the second step's empty topic must show nothing, so
        // one help text is expected.
        user.Click(IDHELP);
        user.Click(IDC_WIZARD_NEXT);
        user.Click(IDHELP);
        user.Click(IDCANCEL);
    });
    wizard.DoModal();
    std::vector<std::string> help = m_user.Texts(ui::ShownText::Kind::Help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_NE(help[0].find("first.htm"), std::string::npos);
}

} // namespace
} // namespace vsp::test
