/*
 * Implements the password dialog and the notification-bitmask dialog, and registers the latter
 * with the settings grid. Both constructors call EnsureDSResources before the template is used.
 * The password dialog's OnOK lets DDX fill and length-check both texts, then closes only when they
 * match. The bitmask dialog moves its two BOOL members through check boxes, and its runner copies
 * the caller's bits in and, on OK only, back out.
 */
#include "applet/ds/password_dlg.h"

#include "applet/common/config_methods.h"
#include "applet/common/message_dialog.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_templates.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CPasswordDlg, CDialog)
IMPLEMENT_DYNAMIC(CNotifyBitmaskDlg, CDialog)

namespace {

constexpr int kMaxPasswordLength = 6;

} // namespace

CPasswordDlg::CPasswordDlg(CWnd* parent) : CDialog(IDD_PASSWORD, parent) {
    EnsureDSResources();
}

void CPasswordDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, IDC_NEW_PASSWORD, m_password);
    // On saving, DDV_MaxChars makes UpdateData(TRUE) fail when an edit holds more than 6
    // characters.
    DDV_MaxChars(exchange, m_password, kMaxPasswordLength);
    DDX_Text(exchange, IDC_CONFIRM_PASSWORD, m_confirmation);
    DDV_MaxChars(exchange, m_confirmation, kMaxPasswordLength);
}

void CPasswordDlg::OnOK() {
    // A FALSE here means a DDV check has already failed and been reported, so the dialog stays
    // open. The lengths are compared before memcmp so that it never reads past the shorter text.
    if (!UpdateData(TRUE))
        return;
    // The texts compare byte by byte, as the device server compares them.
    if (m_password.GetLength() != m_confirmation.GetLength() ||
        std::memcmp(static_cast<LPCSTR>(m_password), static_cast<LPCSTR>(m_confirmation),
                    static_cast<std::size_t>(m_password.GetLength())) != 0) {
        ShowMessageId(IDS_DS_PASSWORDS_DIFFER, 0);
        return;
    }
    EndDialog(IDOK);
}

CNotifyBitmaskDlg::CNotifyBitmaskDlg() : CDialog(IDD_NOTIFY_BITMASK, nullptr) {
    EnsureDSResources();
}

void CNotifyBitmaskDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // DDX_Check works on int, so the BOOL members go through locals. On saving, the locals take
    // the check boxes' states; on loading, they are copied back unchanged.
    int cts = m_cts;
    int dsr = m_dsr;
    DDX_Check(exchange, IDC_NOTIFY_CTS, cts);
    DDX_Check(exchange, IDC_NOTIFY_DSR, dsr);
    m_cts = cts;
    m_dsr = dsr;
}

void RegisterNotifyBitmaskDialog() {
    // The runner takes the current bits by pointer and writes them back only when OK closed the
    // dialog. Cancel leaves them as they were, and the DoModal result is returned to the caller.
    SetBitmaskDialogRunner([](CWnd*, BOOL* cts, BOOL* dsr) {
        // The dialog has no parent, as the method's own dialog always had.
        CNotifyBitmaskDlg dialog;
        dialog.m_cts = *cts;
        dialog.m_dsr = *dsr;
        INT_PTR result = dialog.DoModal();
        if (result == IDOK) {
            *cts = dialog.m_cts;
            *dsr = dialog.m_dsr;
        }
        return result;
    });
}
