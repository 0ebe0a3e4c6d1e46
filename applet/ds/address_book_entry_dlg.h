#pragma once
// CAddressBookEntryDlg, "Address Book Entry" (template 1067): edits one address-book entry's
// IP, access method, port and comment. The IP starts as the one entered last (LastDSIp under
// HKLM\Software\OMBREL\Scoutel, else 127.0.0.1) and is stored there again on OK. Choosing an
// access method puts its usual port in the port edit: 65535 (UDP), the data port (in-band TCP)
// or 23 (Telnet). User-interface thread only.

#include "platform/ui/afxwin.h"

class CAddressBookEntryDlg : public CDialog {
    DECLARE_DYNAMIC(CAddressBookEntryDlg)
public:
    explicit CAddressBookEntryDlg(CWnd* parent = nullptr);

    int m_port = 65535;
    int m_access = 0;
    CString m_comment;
    DWORD m_ip = 0; // host order
    BOOL m_ipEditable = TRUE;
    int m_dataPort = 1001;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnHelpInfo(HELPINFO* help) override;
    void OnOK() override;
};

// Ids of template 1067.
constexpr UINT kAddressBookEntryTemplate = 1067;
constexpr UINT IDC_BOOK_ACCESS = 1259;
constexpr UINT IDC_BOOK_PORT = 1261;
constexpr UINT IDC_BOOK_IP_LABEL = 1262;
constexpr UINT IDC_BOOK_COMMENT = 1109;
constexpr UINT IDC_BOOK_IP = 1075;
