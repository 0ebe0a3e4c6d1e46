/*
 * Settings dialog that binds a CDSConfig to a settings tab control through data exchange. It adds
 * buttons to load and save scripts and to change the password, and it resizes with a drawn size
 * grip. Loading the controls rebuilds the tab rows from the settings, and validating writes the
 * open editor back. So SaveScript validates before it writes the INI section, and LoadScript
 * reloads the controls after reading it. The anchors registered in OnInitDialog drive OnSize, and
 * the grip is painted in OnPaint and hit-tested in WindowProc.
 */
#include "applet/ds/ds_settings_dlg.h"

#include "applet/common/dialog_helpers.h"
#include "applet/common/message_dialog.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/password_dlg.h"
#include "applet/ds/scoutel_templates.h"
#include "platform/ui/shell.h"

#include <cstdio>

IMPLEMENT_DYNAMIC(CDSSettingsDlg, CDialog)

namespace {

constexpr int kMinimumWidth = 415;
constexpr int kMinimumHeight = 250;
constexpr char kScriptSection[] = "main";
constexpr char kScriptFilter[] =
    "DS Configuration script files (*.ds)\0*.ds\0All Files (*.*)\0*.*\0";

} // namespace

CDSSettingsDlg::CDSSettingsDlg(CDSConfig* settings, CWnd* parent)
    : CDialog(IDD_DS_SETTINGS, parent), m_settings(settings) {
    EnsureDSResources();
}

void CDSSettingsDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_ControlOnce(exchange, IDC_SETTINGS_TABS, m_tabs);
    // Loading the controls builds the rows (a store into the tabs); validating commits the open
    // editor (a load from them).
    CConfigTabExchange tabs(!exchange->m_bSaveAndValidate, &m_tabs, TRUE);
    // Fail makes UpdateData return FALSE and keeps the dialog open when OK is pressed.
    if (!tabs.Exchange(m_settings))
        exchange->Fail();
}

BOOL CDSSettingsDlg::OnInitDialog() {
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_SCOUTEL));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    CDialog::OnInitDialog();
    m_tabs.ModifyStyle(0, WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    m_anchors.Add(this, IDC_SETTINGS_TABS, ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT);
    m_anchors.Add(this, IDC_SCRIPT_LOAD, ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDC_SCRIPT_SAVE, ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDOK, ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDCANCEL, ANCHOR_MOVE_RIGHT | ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDC_PASSWORD_BUTTON, ANCHOR_MOVE_DOWN);
    CString caption;
    caption.Format(LoadDSString(IDS_DS_SETTINGS_TITLE),
                   static_cast<LPCSTR>(m_settings->GetVersion()));
    SetWindowText(caption);
    CWnd* page = m_tabs.GetCurrentPage();
    if (page != nullptr)
        page->SetFocus();
    // FALSE because focus was already put on the current page. TRUE would let the dialog move it
    // to its first control.
    return FALSE;
}

BOOL CDSSettingsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_SCRIPT_SAVE:
            SaveScript();
            return TRUE;
        case IDC_SCRIPT_LOAD:
            LoadScript();
            return TRUE;
        case IDC_PASSWORD_BUTTON:
            ChangePassword();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CDSSettingsDlg::ChooseScript(BOOL save, CString* path) {
    char file[260] = {};
    // The last chosen path fills in the file box. snprintf cuts it to fit 260 bytes with the
    // terminator.
    std::snprintf(file, sizeof file, "%s", static_cast<LPCSTR>(m_scriptPath));
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    request.lpstrFilter = kScriptFilter;
    request.lpstrFile = file;
    request.nMaxFile = sizeof file;
    request.lpstrDefExt = "ds";
    // The overwrite confirmation is asked only when saving.
    request.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : 0);
    if (!(save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request)))
        return FALSE;
    *path = file;
    // The path is remembered for the next ChooseScript, whether saving or loading.
    m_scriptPath = file;
    return TRUE;
}

void CDSSettingsDlg::SaveScript() {
    // What is typed into an open editor belongs to the script too.
    if (!UpdateData(TRUE))
        return;
    CString path;
    if (ChooseScript(TRUE, &path))
        m_settings->ExchangeIni(TRUE, path, kScriptSection, TRUE);
}

void CDSSettingsDlg::LoadScript() {
    CString path;
    if (!ChooseScript(FALSE, &path))
        return;
    // A script that cannot be read leaves the values as they were.
    if (m_settings->ExchangeIni(FALSE, path, kScriptSection, TRUE))
        UpdateData(FALSE);
}

void CDSSettingsDlg::ChangePassword() {
    CPasswordDlg dialog(this);
    // Both fields start from the current password, so pressing OK without typing keeps it.
    dialog.m_password = m_settings->Password();
    dialog.m_confirmation = m_settings->Password();
    if (dialog.DoModal() != IDOK)
        return;
    m_settings->Password() = dialog.m_password;
    // The empty password is still stored. The message only follows it.
    if (dialog.m_password.IsEmpty())
        ShowMessageId(IDS_DS_PASSWORD_DISABLED, 0);
}

void CDSSettingsDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    m_anchors.Resize(cx, cy);
    // The whole client area is repainted so the grip drawn by OnPaint follows the new corner.
    Invalidate();
}

void CDSSettingsDlg::OnPaint() {
    CPaintDC dc(this);
    DrawSizeGrip(&dc);
}

void CDSSettingsDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    // Resizing by dragging stops at 415 by 250 pixels.
    info->ptMinTrackSize.x = kMinimumWidth;
    info->ptMinTrackSize.y = kMinimumHeight;
}

BOOL CDSSettingsDlg::OnHelpInfo(HELPINFO*) {
    ShowHelpTopic("sct_settings_dialog.htm");
    return TRUE;
}

LRESULT CDSSettingsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The coordinates in lParam are read as signed shorts because screen positions can be
    // negative. Answering HTBOTTOMRIGHT over the grip lets Windows resize the dialog when the grip
    // is dragged.
    if (message == WM_NCHITTEST && HitTestSizeGrip(this, static_cast<short>(LOWORD(lParam)),
                                                   static_cast<short>(HIWORD(lParam))))
        return HTBOTTOMRIGHT;
    return CDialog::WindowProc(message, wParam, lParam);
}
