#pragma once
// The steps of the connection wizard. Each step loads its controls from the wizard's model and,
// when the person leaves it forward, saves them back and decides the step that follows; a step
// that cannot be left shows why and keeps the person there.
//
// The "don't show" screens (CConWizEmptyDlg) explain a step the link does not need; a screen
// whose box is checked is passed over on the way forward and never enters the history.

#include "applet/common/dotted_edit.h"
#include "applet/common/link_text.h"
#include "applet/common/settings_grid.h"
#include "applet/common/wizard.h"
#include "applet/ports/port_sheet.h"
#include "applet/wizard/conwiz_config.h"

#include <memory>

class CConWizardDlg;

class CConWizStepDlg : public CWizardStepDlg {
    DECLARE_DYNAMIC(CConWizStepDlg)
public:
    // `end` is the link end a step belongs to (0 or 1), -1 for none.
    CConWizStepDlg(UINT templateId, CConWizardDlg* wizard, int end = -1);

    // The next step, past every "don't show" screen whose box is checked.
    CWizardStepDlg* GetNextStep() override;
    void GetHelpTopic(CString& topic) override;
    CWizardStepDlg* GetOwnNext() { return CWizardStepDlg::GetNextStep(); }
    int GetEnd() const { return m_end; }

protected:
    BOOL OnInitDialog() override;
    CConWizardDlg& Wizard() const { return *m_owner; }
    CConWizConfig& Model() const;
    ConWizDSModel& End() const;
    // The step's title from its hidden format: "%i" is " #<end>" in a two-server link.
    void UpdateTitle();
    void Enable(int id, BOOL enable);
    void Show(int id, BOOL show);
    // Shows a refusal and fails the exchange with the focus on the control.
    void Refuse(CDataExchange* exchange, UINT messageId, int focusId);
    // Opens the model's serial exchange on the COM port chosen in the step's list, or fails.
    void OpenChosenSerialPort(CDataExchange* exchange);

private:
    CConWizardDlg* m_owner;
    int m_end;
    CFont m_boldFont;
    CLinkStatic m_link;
};

class CConWizEmptyDlg : public CConWizStepDlg {
    DECLARE_DYNAMIC(CConWizEmptyDlg)
public:
    CConWizEmptyDlg(UINT templateId, CConWizardDlg* wizard, int* flag, int end = -1)
        : CConWizStepDlg(templateId, wizard, end), m_flag(flag) {}
    BOOL IsSkipped() const { return *m_flag != 0; }
    void DoDataExchange(CDataExchange* exchange) override;

private:
    int* m_flag;
};

class CCwWelcomeDlg : public CConWizStepDlg {
public:
    explicit CCwWelcomeDlg(CConWizardDlg* wizard) : CConWizStepDlg(1026, wizard) {}

protected:
    BOOL OnInitDialog() override;

private:
    CFont m_bigFont;
};

class CCwKindDlg : public CConWizStepDlg {
public:
    explicit CCwKindDlg(CConWizardDlg* wizard) : CConWizStepDlg(1047, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
};

// Which device server is an end, and how it is reached (1093; 1028 with the MAC mapping).
class CCwSpecifyDlg : public CConWizStepDlg {
public:
    CCwSpecifyDlg(UINT templateId, CConWizardDlg* wizard, int end);
    void DoDataExchange(CDataExchange* exchange) override;
    void GetHelpTopic(CString& topic) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyRules();
    BOOL HasMac() const { return GetTemplateId() == 1028; }
    // Reads the end's settings and checks where it is; FALSE (after a message) stays.
    BOOL CheckEnd(CDataExchange* exchange);

    CDottedEdit m_mac{6};
};

class CCwAccessDlg : public CConWizStepDlg {
public:
    explicit CCwAccessDlg(CConWizardDlg* wizard) : CConWizStepDlg(1096, wizard, 0) {}
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyRules();
};

class CCwScriptDlg : public CConWizStepDlg {
public:
    explicit CCwScriptDlg(CConWizardDlg* wizard) : CConWizStepDlg(1097, wizard, 0) {}
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CCwInaccessibleDlg : public CConWizStepDlg {
public:
    explicit CCwInaccessibleDlg(CConWizardDlg* wizard) : CConWizStepDlg(1098, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void ApplyRules();
    // The end out of reach: end 2 of a two-server link, else end 1.
    int InaccessibleEnd() const;
};

class CCwWhoDlg : public CConWizStepDlg {
public:
    CCwWhoDlg(UINT templateId, CConWizardDlg* wizard) : CConWizStepDlg(templateId, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
};

class CCwGatewayDlg : public CConWizStepDlg {
public:
    CCwGatewayDlg(UINT templateId, CConWizardDlg* wizard, int end)
        : CConWizStepDlg(templateId, wizard, end) {}
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The reachable flag the radios decide.
    int& BoundFlag() const;
    void ApplyRules();
};

class CCwSerialDlg : public CConWizStepDlg {
public:
    CCwSerialDlg(CConWizardDlg* wizard, int end) : CConWizStepDlg(1057, wizard, end) {}
    void DoDataExchange(CDataExchange* exchange) override;
    CConfigCtrl& GetGrid() { return m_grid; }

protected:
    BOOL OnInitDialog() override;

private:
    void FillGrid();
    CConfigCtrl m_grid;
};

class CCwPortDlg : public CConWizStepDlg {
public:
    explicit CCwPortDlg(CConWizardDlg* wizard) : CConWizStepDlg(1033, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
    void RefreshPorts();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void ApplyRules();
    CListCtrl m_list;
    CComPortCombo m_names;
};

class CCwProtocolDlg : public CConWizStepDlg {
public:
    CCwProtocolDlg(UINT templateId, CConWizardDlg* wizard) : CConWizStepDlg(templateId, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;

private:
    // Binds the PC listening port as the port link's test socket; FALSE when another virtual
    // port or program holds it.
    BOOL HoldListeningPort(int port);
};

class CCwOnFlyDlg : public CConWizStepDlg {
public:
    explicit CCwOnFlyDlg(CConWizardDlg* wizard) : CConWizStepDlg(1087, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
};

class CCwControlLinesDlg : public CConWizStepDlg {
public:
    explicit CCwControlLinesDlg(CConWizardDlg* wizard) : CConWizStepDlg(1101, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
};

class CCwReviewDlg : public CConWizStepDlg {
public:
    explicit CCwReviewDlg(CConWizardDlg* wizard) : CConWizStepDlg(1050, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;
    // Leaving the review programs the link.
    BOOL CanLeave() override;

protected:
    BOOL OnInitDialog() override;
};

class CCwFinalDlg : public CConWizStepDlg {
public:
    explicit CCwFinalDlg(CConWizardDlg* wizard) : CConWizStepDlg(1029, wizard) {}
    void DoDataExchange(CDataExchange* exchange) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The text of an end's link, and what its click does.
    CString EndLinkText(int index);
    void OpenEnd(int index);
    void OpenPortSettings();
    void SetLink(CLinkStatic& control, int id, const CString& text);

    CLinkStatic m_link1;
    CLinkStatic m_link2;
    int m_targets[2] = {-1, -1}; // what each link opens: an end's index, or 2 for the port
};
