/*
 * Shows a modal dialog for one address-book entry. The constructor seeds the IP from the LastDSIp
 * registry value, DoDataExchange moves port, access index, comment and IP between the controls and
 * the public fields, and OnOK stores the IP back before closing. Callers set the fields,
 * m_ipEditable and m_dataPort among them, before DoModal and read them after IDOK.
 */
#include "applet/ds/address_book_entry_dlg.h"

#include "applet/common/network_helpers.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_key.h"

IMPLEMENT_DYNAMIC(CAddressBookEntryDlg, CDialog)

namespace {

constexpr char kLastIpValue[] = "LastDSIp";
constexpr DWORD kDefaultIp = 0x7F000001;

} // namespace

CAddressBookEntryDlg::CAddressBookEntryDlg(CWnd* parent)
    : CDialog(kAddressBookEntryTemplate, parent), m_ip(kDefaultIp) {
    // The template lives in the resource module once registered.
    FindDSTemplate(kAddressBookEntryTemplate);
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) != ERROR_SUCCESS)
        return;
    DWORD ip = 0;
    DWORD size = sizeof ip;
    DWORD type = 0;
    // A value of another type or size is ignored and the default IP stays.
    if (RegQueryValueExA(key, kLastIpValue, nullptr, &type, reinterpret_cast<BYTE*>(&ip), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof ip)
        m_ip = ip;
    RegCloseKey(key);
}

void CAddressBookEntryDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    DDX_Text(exchange, IDC_BOOK_PORT, m_port);
    DDX_CBIndex(exchange, IDC_BOOK_ACCESS, m_access);
    DDX_Text(exchange, IDC_BOOK_COMMENT, m_comment);
    DDX_IPAddress(exchange, IDC_BOOK_IP, &m_ip);
}

BOOL CAddressBookEntryDlg::OnInitDialog() {
    // The items go in before CDialog::OnInitDialog, whose data exchange selects item m_access in
    // the combo box and needs them there.
    for (const char* method : {"Out-of-Band (UDP)", "In-Band (TCP)", "Telnet (TCP)"})
        SendDlgItemMessage(IDC_BOOK_ACCESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(method));
    CDialog::OnInitDialog();
    if (!m_ipEditable) {
        GetDlgItem(IDC_BOOK_IP_LABEL)->EnableWindow(FALSE);
        GetDlgItem(IDC_BOOK_IP)->EnableWindow(FALSE);
    }
    return TRUE;
}

BOOL CAddressBookEntryDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_BOOK_ACCESS && HIWORD(wParam) == CBN_SELCHANGE) {
        int access = static_cast<int>(SendDlgItemMessage(IDC_BOOK_ACCESS, CB_GETCURSEL));
        // Index 1 gives m_dataPort, index 2 gives 23, and any other index, including -1 when
        // nothing is selected, gives 65535.
        int port = access == 1 ? m_dataPort : access == 2 ? 23 : 65535;
        SetDlgItemInt(IDC_BOOK_PORT, static_cast<UINT>(port), FALSE);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CAddressBookEntryDlg::OnHelpInfo(HELPINFO* help) {
    ShowHelpTopic("sct_editing_book.htm");
    return TRUE;
}

void CAddressBookEntryDlg::OnOK() {
    // Invalid input keeps the dialog open; a registry key that cannot be created only skips saving
    // the IP.
    if (!UpdateData(TRUE))
        return;
    HKEY key = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) == ERROR_SUCCESS) {
        RegSetValueExA(key, kLastIpValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_ip),
                       sizeof m_ip);
        RegCloseKey(key);
    }
    EndDialog(IDOK);
}
