#pragma once
// The wizard framework: a modal dialog (CWizardDlg) that shows one step at a time, each step a
// modeless child dialog (CWizardStepDlg) laid over the wizard's step area (item 1103). A step
// decides the next step when the user leaves it (GetNextStep, usually set while saving its
// data), so the path is built as the user goes; the wizard keeps the steps passed in a history
// and goes back along it. Going back shows an earlier step as the user left it; going forward
// to a step that exists reloads it from its variables.

#include "platform/ui/afxwin.h"

#include <vector>

constexpr int IDC_WIZARD_NEXT = 1101;
constexpr int IDC_WIZARD_BACK = 1102;
constexpr int IDC_WIZARD_STEP_AREA = 1103;

class CWizardDlg;

class CWizardStepDlg : public CDialog {
    DECLARE_DYNAMIC(CWizardStepDlg)
public:
    CWizardStepDlg(UINT templateId, CWizardDlg* wizard);

    // Creates the step over the wizard's step area.
    virtual BOOL CreateStep();
    virtual CWizardStepDlg* GetNextStep() { return m_nextStep; }
    // Saves the step's data; FALSE keeps the user on the step.
    virtual BOOL CanLeave() { return UpdateData(TRUE); }
    // The step is being left backwards.
    virtual void OnBack() {}
    virtual void GetHelpTopic(CString& topic) { topic.Empty(); }

    void SetNextStep(CWizardStepDlg* next) { m_nextStep = next; }
    CWizardDlg* GetWizard() const { return m_wizard; }
    UINT GetTemplateId() const { return m_templateId; }

protected:
    // Enter and Escape inside a step belong to the wizard's buttons.
    void OnOK() override {}
    void OnCancel() override {}

private:
    UINT m_templateId;
    CWizardDlg* m_wizard;
    CWizardStepDlg* m_nextStep = nullptr;
};

class CWizardDlg : public CDialog {
    DECLARE_DYNAMIC(CWizardDlg)
public:
    CWizardDlg(UINT templateId, CWnd* parent);

    virtual void OnNext();
    // FALSE when there is no step to go back to.
    virtual BOOL OnBack();
    virtual void ShowStep(CWizardStepDlg* step, BOOL reload);

    void SetNextText(UINT stringId);
    void SetBackText(UINT stringId);
    void EnableBack(BOOL enable);
    void EnableCancel(BOOL enable);
    CWizardStepDlg* GetCurrentStep() const { return m_current; }
    const std::vector<CWizardStepDlg*>& GetHistory() const { return m_history; }

    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnHelpInfo(HELPINFO* help) override;

protected:
    // Forgets the steps passed (a wizard that starts over).
    void ClearHistory() { m_history.clear(); }

private:
    void ShowHelp();

    std::vector<CWizardStepDlg*> m_history;
    CWizardStepDlg* m_current = nullptr;
};
