// CDialog: creation from templates, the modal run, ending, and the standard buttons.

#include "platform/ui/mfc_dialog.h"

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_pParentWnd(parent),
      m_templateId(templateId) {}

// Built from a template name, m_templateId and m_nIDHelp stay zero.
CDialog::CDialog(LPCSTR templateName, CWnd* parent)
    : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

// Looks up the template by name or by MAKEINTRESOURCEA id in the resource module, and returns null
// when it is missing.
const vsp::ui::DialogTemplate* CDialog::FindTemplate() const {
    return vsp::ui::FindDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    // Records the id, then takes the name path.
    m_lpszTemplateName = MAKEINTRESOURCEA(templateId);
    return Create(m_lpszTemplateName, parent);
}

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    // A null parent keeps the parent given at construction.
    if (parent != nullptr)
        m_pParentWnd = parent;
    return CreateIndirect(FindTemplate(), m_pParentWnd);
}

BOOL CDialog::CreateIndirect(const vsp::ui::DialogTemplate* dialog, CWnd* parent) {
    if (dialog == nullptr)
        return FALSE;
    // The hook is set before creation so that the window is attached to this object while it is
    // made and this object receives WM_INITDIALOG. It is cleared right after, whether or not
    // creation succeeded.
    AfxHookWindowCreate(this);
    HWND window = CreateDialogIndirectParamA(
        AfxGetResourceHandle(), dialog, parent != nullptr ? parent->m_hWnd : nullptr, nullptr, 0);
    vsp::ui::SetCreationHook(nullptr, nullptr);
    return window != nullptr ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
    const vsp::ui::DialogTemplate* dialog = FindTemplate();
    // The template is looked up before anything is made, so a missing one returns -1 without
    // creating a window.
    if (dialog == nullptr)
        return -1;
    return DoModalOver(
        m_pParentWnd, -1,
        [&](HWND owner) { return CreateIndirect(dialog, CWnd::FromHandle(owner)) != FALSE; },
        [&] {
            // A dialog that ended itself while it was made is not shown.
            if (m_continueModal) {
                ShowWindow(SW_SHOWNORMAL);
                RunModalLoop();
            }
        });
}

void CDialog::EndDialog(int result) {
    // While the modal loop runs, the result ends that loop. Before it runs, the result is only
    // stored.
    if (m_continueModal)
        EndModalLoop(result);
    else
        m_modalResult = result;
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    // The answer to WM_INITDIALOG: it loads members into controls and is FALSE when loading
    // failed.
    return UpdateData(FALSE);
}

void CDialog::OnOK() {
    // A failed save leaves the dialog open, with focus on the control that failed.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* message) {
    // Only keyboard and mouse messages go to IsDialogMessageA, which handles Tab, arrow, Enter and
    // Escape navigation; TRUE means it consumed the message.
    bool input = (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
                 (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
    return input && ::IsDialogMessageA(m_hWnd, message);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT code = HIWORD(wParam);
    // Only clicks of the IDOK and IDCANCEL buttons are routed to OnOK and OnCancel; all other
    // commands reach CWnd.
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
        // The dialog's font reaches OnSetFont before OnInitDialog runs.
        OnSetFont(GetFont());
        return OnInitDialog();
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    // A TRUE lParam tells WM_NEXTDLGCTL that wParam is a window handle; a null control is ignored.
    if (control != nullptr)
        ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}
