#pragma once
// CPasswordDlg, "Password" (template 1037): a new login password for a device server, typed
// twice (both edits masked), at most 6 characters. OK needs the two texts to be equal (message
// 291 otherwise, and the dialog stays). User-interface thread.

#include "platform/ui/afxwin.h"

class CPasswordDlg : public CDialog {
    DECLARE_DYNAMIC(CPasswordDlg)
public:
    explicit CPasswordDlg(CWnd* parent);

    CString m_password;
    CString m_confirmation;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOK() override;
};

// CNotifyBitmaskDlg, "Edit Notification Bitmask" (template 1080): the two line-change
// notification bits of a setting, as two check boxes. Registered as the settings grid's
// NBITMASK method by RegisterNotifyBitmaskDialog.
class CNotifyBitmaskDlg : public CDialog {
    DECLARE_DYNAMIC(CNotifyBitmaskDlg)
public:
    CNotifyBitmaskDlg();

    BOOL m_cts = FALSE; // "Transmit changes on CTS line"
    BOOL m_dsr = FALSE; // "Transmit changes on DSR line"

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};

// Makes CNotifyBitmaskDlg the dialog of the described settings' NBITMASK method.
void RegisterNotifyBitmaskDialog();
