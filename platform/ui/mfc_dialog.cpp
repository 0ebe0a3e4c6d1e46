// CDialog: creation from templates, the modal run, ending, and the standard buttons.

#include "platform/ui/mfc_dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_lpszTemplateName(MAKEINTRESOURCEA(templateId)),
      m_pParentWnd(parent), m_templateId(templateId) {}

CDialog::CDialog(LPCSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

const vsp::ui::DialogTemplate* CDialog::FindTemplate() const {
    return vsp::ui::FindDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    m_lpszTemplateName = MAKEINTRESOURCEA(templateId);
    return Create(m_lpszTemplateName, parent);
}

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    if (parent != nullptr)
        m_pParentWnd = parent;
    return CreateIndirect(FindTemplate(), m_pParentWnd);
}

BOOL CDialog::CreateIndirect(const vsp::ui::DialogTemplate* dialog, CWnd* parent) {
    if (dialog == nullptr)
        return FALSE;
    AfxHookWindowCreate(this);
    HWND window = CreateDialogIndirectParamA(AfxGetResourceHandle(), dialog,
                                             parent != nullptr ? parent->m_hWnd : nullptr,
                                             nullptr, 0);
    vsp::ui::SetCreationHook(nullptr, nullptr);
    return window != nullptr ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
    const vsp::ui::DialogTemplate* dialog = FindTemplate();
    if (dialog == nullptr)
        return -1;
    HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
    if (parent == nullptr) {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr && main != this && ::IsWindow(main->m_hWnd))
            parent = main->m_hWnd;
    }
    bool enableParent = parent != nullptr && ::IsWindowEnabled(parent);
    if (enableParent)
        ::EnableWindow(parent, FALSE);
    m_continueModal = true;
    m_modalResult = -1;
    if (!CreateIndirect(dialog, CWnd::FromHandle(parent))) {
        m_continueModal = false;
        if (enableParent)
            ::EnableWindow(parent, TRUE);
        return -1;
    }
    if (m_continueModal) {
        ShowWindow(SW_SHOWNORMAL);
        RunModalLoop();
    }
    if (m_hWnd != nullptr)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    if (enableParent)
        ::EnableWindow(parent, TRUE);
    if (parent != nullptr && ::IsWindow(parent))
        ::SetActiveWindow(parent);
    DestroyWindow();
    return m_modalResult;
}

void CDialog::EndDialog(int result) {
    if (m_continueModal)
        EndModalLoop(result);
    else
        m_modalResult = result;
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    return UpdateData(FALSE);
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* message) {
    bool input = (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
                 (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
    return input && ::IsDialogMessageA(m_hWnd, message);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        OnSetFont(GetFont());
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control != nullptr)
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}
