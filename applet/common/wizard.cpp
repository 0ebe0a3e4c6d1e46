// The wizard framework.

#include "applet/common/wizard.h"

#include "applet/common/common_resources.h"
#include "applet/common/product_settings.h"

IMPLEMENT_DYNAMIC(CWizardStepDlg, CDialog)
IMPLEMENT_DYNAMIC(CWizardDlg, CDialog)

CWizardStepDlg::CWizardStepDlg(UINT templateId, CWizardDlg* wizard)
    : CDialog(templateId, wizard), m_templateId(templateId), m_wizard(wizard) {}

// Creates the step as a modeless child of the wizard from its own template, then moves and sizes
// it to the step area's rectangle, turned from screen into wizard client coordinates; without an
// item 1103 the step keeps the place its template gives it.
BOOL CWizardStepDlg::CreateStep() {
    if (!Create(m_templateId, m_wizard))
        return FALSE;
    HWND area = ::GetDlgItem(m_wizard->m_hWnd, IDC_WIZARD_STEP_AREA);
    if (area != nullptr) {
        CRect rect;
        ::GetWindowRect(area, &rect);
        m_wizard->ScreenToClient(&rect);
        SetWindowPos(nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

CWizardDlg::CWizardDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

// Enter in the wizard acts as Next, so it never closes the dialog by itself; only Next on a step
// with no next step ends it with IDOK.
void CWizardDlg::OnOK() {
    OnNext();
}

// A step that refuses to be left, because its data fails to save, keeps the user on it. The
// current step is pushed on the history only when a next step exists, so Back from that step
// returns here.
void CWizardDlg::OnNext() {
    if (m_current == nullptr || !m_current->CanLeave())
        return;
    CWizardStepDlg* next = m_current->GetNextStep();
    if (next == nullptr) {
        EndDialog(IDOK);
        return;
    }
    m_history.push_back(m_current);
    ShowStep(next, TRUE);
}

// The current step hears OnBack before it is hidden; the earlier step is shown without a reload,
// so it keeps what the user typed there.
BOOL CWizardDlg::OnBack() {
    if (m_history.empty())
        return FALSE;
    if (m_current != nullptr)
        m_current->OnBack();
    CWizardStepDlg* previous = m_history.back();
    m_history.pop_back();
    ShowStep(previous, FALSE);
    return TRUE;
}

// The button labels and states are reset for every step shown, since a step may have changed them;
// Back is enabled only while the history holds a step, and focus moves to Next before the step
// appears.
void CWizardDlg::ShowStep(CWizardStepDlg* step, BOOL reload) {
    if (m_current != nullptr && m_current->m_hWnd != nullptr)
        m_current->ShowWindow(SW_HIDE);
    m_current = step;
    SetNextText(IDS_WIZARD_NEXT);
    SetBackText(IDS_WIZARD_BACK);
    EnableBack(!m_history.empty());
    EnableCancel(TRUE);
    // A step not yet created is created here and loads its variables in its own dialog
    // initialization; an existing one is refreshed from its variables only when reload is asked.
    if (step->m_hWnd == nullptr)
        step->CreateStep();
    else if (reload)
        step->UpdateData(FALSE);
    if (CWnd* next = GetDlgItem(IDC_WIZARD_NEXT))
        GotoDlgCtrl(next);
    if (step->m_hWnd != nullptr)
        step->ShowWindow(SW_SHOW);
}

void CWizardDlg::SetNextText(UINT stringId) {
    SetDlgItemText(IDC_WIZARD_NEXT, LoadCommonString(stringId));
}

void CWizardDlg::SetBackText(UINT stringId) {
    SetDlgItemText(IDC_WIZARD_BACK, LoadCommonString(stringId));
}

void CWizardDlg::EnableBack(BOOL enable) {
    if (CWnd* back = GetDlgItem(IDC_WIZARD_BACK))
        back->EnableWindow(enable);
}

void CWizardDlg::EnableCancel(BOOL enable) {
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->EnableWindow(enable);
}

void CWizardDlg::ShowHelp() {
    if (m_current == nullptr)
        return;
    CString topic;
    m_current->GetHelpTopic(topic);
    if (!topic.IsEmpty())
        ShowHelpTopic(topic);
}

// Only clicks of Next, Back and Help are handled here; everything else, Cancel included, goes on
// to CDialog.
BOOL CWizardDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_WIZARD_NEXT:
            OnNext();
            return TRUE;
        case IDC_WIZARD_BACK:
            OnBack();
            return TRUE;
        case IDHELP:
            ShowHelp();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CWizardDlg::OnHelpInfo(HELPINFO*) {
    ShowHelp();
    return TRUE;
}
