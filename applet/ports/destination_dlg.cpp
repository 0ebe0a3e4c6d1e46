/*
 * Edits one destination address in a child dialog laid over a frame of its owner. CreateOverFrame
 * builds the dialog, OnInitDialog adds the MAC edit and loads m_address, and the owner calls
 * UpdateData to write or read it. The mapping check box decides whether the IP edit or the MAC
 * edit is shown. A device-server chooser, held in one global set through SetDeviceServerSelector,
 * can fill the controls. Without that chooser or without sockets, the select button stays
 * disabled.
 */
#include "applet/ports/destination_dlg.h"

#include "applet/common/mac_text.h"
#include "applet/common/network_helpers.h"
#include "applet/ports/panel_app_state.h"
#include "applet/ports/port_templates.h"

IMPLEMENT_DYNAMIC(CDSDestinationDlg, CDialog)

namespace {

// CPanelApp sets this to ChooseDeviceServer at start and clears it at exit.
DeviceServerSelector g_selector = nullptr; // set once at start, user-interface thread

} // namespace

void SetDeviceServerSelector(DeviceServerSelector selector) {
    g_selector = selector;
}

CDSDestinationDlg::CDSDestinationDlg(CWnd* parent) : CDialog(IDD_DESTINATION, parent) {}

// FALSE when the owner has no such frame or creation fails. Otherwise the dialog takes the frame's
// rectangle in the owner's client coordinates and is shown.
BOOL CDSDestinationDlg::CreateOverFrame(CWnd* owner, UINT frameId) {
    CWnd* frame = owner->GetDlgItem(static_cast<int>(frameId));
    if (frame == nullptr || !Create(IDD_DESTINATION, owner))
        return FALSE;
    CRect area;
    frame->GetWindowRect(&area);
    owner->ScreenToClient(&area);
    SetWindowPos(nullptr, area.left, area.top, area.Width(), area.Height(),
                 SWP_NOZORDER | SWP_SHOWWINDOW);
    return TRUE;
}

BOOL CDSDestinationDlg::OnInitDialog() {
    // Created before CDialog::OnInitDialog so the first exchange finds IDC_DEST_MAC. It is then
    // placed after the IP control in z-order for tabbing.
    m_mac.CreateOverItem(WS_EX_CLIENTEDGE, WS_CHILD | WS_VISIBLE | WS_TABSTOP, IDC_DEST_MAC_FRAME,
                         this, IDC_DEST_MAC);
    if (CWnd* ip = GetDlgItem(IDC_DEST_IP))
        m_mac.SetWindowPos(ip, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CDialog::OnInitDialog();
    if (m_readOnly)
        EnableControls(FALSE);
    ApplyMappingRule();
    if (!AreSocketsAvailable() || g_selector == nullptr)
        GetDlgItem(IDC_DEST_SELECT)->EnableWindow(FALSE);
    return TRUE;
}

void CDSDestinationDlg::EnableControls(BOOL enable) {
    for (int id : {IDC_DEST_MAPPING, IDC_DEST_IP, IDC_DEST_MAC, IDC_DEST_PORT, IDC_DEST_SELECT,
                   IDC_DEST_LABEL, IDC_DEST_PORT_LABEL})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(enable);
    // Applied last so that enabling the controls never turns on the select button when there is no
    // chooser.
    if (!AreSocketsAvailable() || g_selector == nullptr)
        GetDlgItem(IDC_DEST_SELECT)->EnableWindow(FALSE);
}

void CDSDestinationDlg::ApplyMappingRule() {
    const bool mapped = IsDlgButtonChecked(IDC_DEST_MAPPING) == BST_CHECKED;
    m_mac.ShowWindow(mapped ? SW_SHOW : SW_HIDE);
    // The label text is copied from a hidden text control that names the field being shown.
    GetDlgItem(IDC_DEST_IP)->ShowWindow(mapped ? SW_HIDE : SW_SHOW);
    CopyLabel(mapped ? IDC_DEST_MAC_TEXT : IDC_DEST_IP_TEXT);
}

void CDSDestinationDlg::CopyLabel(int sourceId) {
    CString text;
    GetDlgItemText(sourceId, text);
    SetDlgItemText(IDC_DEST_LABEL, text);
}

void CDSDestinationDlg::DoDataExchange(CDataExchange* exchange) {
    CDialog::DoDataExchange(exchange);
    // Nothing is exchanged until the owner sets m_address.
    if (m_address == nullptr)
        return;
    DDX_DottedEdit(exchange, IDC_DEST_MAC, &m_address->Ethernet);
    DDX_Check(exchange, IDC_DEST_MAPPING, m_address->MacIpMapping);
    DDX_IPAddress(exchange, IDC_DEST_IP, &m_address->Ip);
    DDX_Text(exchange, IDC_DEST_PORT, m_address->Port);
    // The port must be 0 through 65534, or the exchange fails.
    DDV_MinMaxInt(exchange, m_address->Port, 0, 65534);
}

BOOL CDSDestinationDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_DEST_MAPPING) {
        ApplyMappingRule();
        return TRUE;
    }
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_DEST_SELECT) {
        SelectDeviceServer();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CDSDestinationDlg::OnSetFocus(CWnd* previous) {
    CDialog::OnSetFocus(previous);
    if (CWnd* ip = GetDlgItem(IDC_DEST_IP))
        ip->SetFocus();
}

void CDSDestinationDlg::SelectDeviceServer() {
    DeviceServerChoice choice;
    if (g_selector == nullptr || !g_selector(this, &choice))
        return;
    // Only the controls change; m_address takes the choice at the owner's next exchange. The ip
    // value has its first octet most significant, which is the order IPM_SETADDRESS expects.
    SendDlgItemMessage(IDC_DEST_IP, IPM_SETADDRESS, 0, static_cast<LPARAM>(choice.ip));
    m_mac.SetText(MacToText(choice.mac));
    SetDlgItemInt(IDC_DEST_PORT, static_cast<UINT>(choice.dataPort), FALSE);
    CheckDlgButton(IDC_DEST_MAPPING, choice.mapByMac ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton sends no click notification, so the visibility rule is applied here.
    ApplyMappingRule();
}
