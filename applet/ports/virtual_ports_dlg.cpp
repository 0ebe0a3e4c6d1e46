/*
 * Lists the installed virtual serial ports and passes Add, Remove and Edit requests to the port
 * list object, which does the device work. The requests come from the buttons, from the Insert and
 * Delete keys, and from a double-click. OnInitDialog fills the list from the port list's nodes,
 * and SelectedNode reads each row's item data back as a PortNode pointer. After a change, the list
 * is refreshed at once on the platforms RefreshesAtOnce names, and otherwise when WM_DEVICECHANGE
 * reports DBT_DEVNODES_CHANGED. Resizing goes through the anchors registered at init, with a
 * minimum tracking size.
 */
#include "applet/ports/virtual_ports_dlg.h"

#include "applet/common/dialog_helpers.h"
#include "applet/common/error_messages.h"
#include "applet/common/product_settings.h"
#include "applet/ports/device_key_exchange.h"
#include "applet/ports/panel_app_state.h"
#include "applet/ports/panel_strings.h"
#include "applet/ports/port_sheet.h"
#include "applet/ports/port_templates.h"
#include "platform/ui/device_notification.h"

IMPLEMENT_DYNAMIC(CVirtualPortsDlg, CDialog)

namespace {

constexpr int kMinimumWidth = 300;
constexpr int kMinimumHeight = 250;
constexpr WPARAM kBigIcon = 1; // WM_SETICON's ICON_BIG

} // namespace

CVirtualPortsDlg::CVirtualPortsDlg(CWnd* parent, CSharedMemory* instanceBlock)
    : CDialog(IDD_VIRTUAL_PORTS, parent), m_instanceBlock(instanceBlock) {}

// On the other platforms, the refresh is left to the DBT_DEVNODES_CHANGED case in WindowProc.
BOOL CVirtualPortsDlg::RefreshesAtOnce() {
    return GetPlatformCode() == PlatformCode::WindowsNT4 ||
           GetPlatformCode() == PlatformCode::Windows98Me;
}

BOOL CVirtualPortsDlg::OnInitDialog() {
    m_list.SubclassDlgItem(IDC_PORTS_LIST, this);
    CDialog::OnInitDialog();
    SetWindowText(MakeVersionTitle(IDS_PORTS_TITLE));
    HICON icon = ::LoadIconA(AfxGetResourceHandle(),
                             MAKEINTRESOURCEA(DialogIconId(AppletIcon::PortManager)));
    SendMessage(WM_SETICON, kBigIcon, reinterpret_cast<LPARAM>(icon));
    // Until this line m_ports is null, which WindowProc checks before refreshing.
    m_ports = std::make_unique<CVspPortList>();
    m_list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL,
                       reinterpret_cast<LPARAM>(m_ports->GetImageList()));
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, "", LVCFMT_LEFT, client.Width());
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (const auto& node : m_ports->GetNodes())
        m_ports->InsertListItem(&m_list, node.get());
    // Selecting the first row gives Edit and Remove a target without a click.
    if (m_list.GetItemCount() > 0)
        m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // The buttons are disabled, but the handlers check IsReadOnly again because the keys and a
    // double-click reach them without the buttons.
    if (m_ports->IsReadOnly())
        for (int id : {IDC_PORTS_ADD, IDC_PORTS_REMOVE, IDC_PORTS_EDIT})
            GetDlgItem(id)->EnableWindow(FALSE);
    // Registration happens only on Windows 2000; if it fails, the error is reported and the dialog
    // still opens.
    if (GetPlatformCode() == PlatformCode::Windows2000 && !RegisterForComPortChanges(m_hWnd))
        ReportLastError(IDS_NO_DEVICE_NOTIFICATION);
    m_anchors.Add(this, IDC_PORTS_LIST,
                  ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT | ANCHOR_LIST_COLUMN);
    for (int id : {IDC_PORTS_ADD, IDC_PORTS_REMOVE, IDC_PORTS_EDIT})
        m_anchors.Add(this, id, ANCHOR_MOVE_RIGHT);
    for (int id : {IDC_PORTS_LINE, IDC_PORTS_TEXT})
        m_anchors.Add(this, id, ANCHOR_STRETCH_WIDTH | ANCHOR_MOVE_DOWN);
    // The block is optional, and nothing is written to it unless it is open.
    if (m_instanceBlock != nullptr && m_instanceBlock->IsOpen())
        m_instanceBlock->SetOwnerWindow(m_hWnd);
    m_list.SetFocus();
    // FALSE keeps the focus that was just given to the list.
    return FALSE;
}

PortNode* CVirtualPortsDlg::SelectedNode() {
    // A start index of -1 searches from the first row; with no selection the result is -1 and the
    // method returns null.
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    return row < 0 ? nullptr : reinterpret_cast<PortNode*>(m_list.GetItemData(row));
}

void CVirtualPortsDlg::Refresh() {
    m_ports->RefreshListCtrl(&m_list);
}

void CVirtualPortsDlg::OnAdd() {
    if (m_ports->IsReadOnly())
        return;
    // Refresh happens only after a successful add, and only where no device notification will
    // follow.
    if (m_ports->AddPort(this, nullptr) && RefreshesAtOnce())
        Refresh();
}

void CVirtualPortsDlg::OnRemove() {
    PortNode* node = SelectedNode();
    if (node == nullptr || m_ports->IsReadOnly())
        return;
    if (m_ports->DeletePort(this, node) && RefreshesAtOnce())
        Refresh();
}

void CVirtualPortsDlg::OnEdit() {
    PortNode* node = SelectedNode();
    if (node == nullptr || m_ports->IsReadOnly())
        return;
    CPortConfig config;
    // The port's configuration is read from its device registry first; if that fails, the error is
    // reported and no sheet opens.
    if (!ExchangeDeviceRegistry(&config, kExchangeLoad, m_ports->GetDeviceSet(), &node->Device)) {
        ReportLastError(IDS_CONFIG_NOT_LOADED);
        return;
    }
    CPortDeviceKeyExchange exchange(TRUE, m_ports->GetDeviceSet(), &node->Device);
    // The list is refreshed only when the sheet reports success.
    if (RunPortSheet(this, PanelString(IDS_PORT_TITLE), &config, &exchange, TRUE))
        Refresh();
}

BOOL CVirtualPortsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only button clicks are handled here; every other command goes to the base class.
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case IDC_PORTS_ADD:
            OnAdd();
            return TRUE;
        case IDC_PORTS_REMOVE:
            OnRemove();
            return TRUE;
        case IDC_PORTS_EDIT:
            OnEdit();
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CVirtualPortsDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (static_cast<int>(header->idFrom) == IDC_PORTS_LIST) {
        if (header->code == NM_DBLCLK) {
            // A double-click on empty space gives iItem -1, so nothing is edited, but the
            // notification is still consumed.
            if (reinterpret_cast<const NMLISTVIEW*>(lParam)->iItem >= 0)
                OnEdit();
            return TRUE;
        }
        // Every key press on the list is consumed with result 0; only Insert and Delete act.
        if (header->code == LVN_KEYDOWN) {
            const WORD key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
            if (key == VK_INSERT)
                OnAdd();
            else if (key == VK_DELETE)
                OnRemove();
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

LRESULT CVirtualPortsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        // Every WM_DEVICECHANGE returns TRUE, and a node change arriving before OnInitDialog is
        // ignored because m_ports is still null.
        if (wParam == DBT_DEVNODES_CHANGED && m_ports != nullptr)
            Refresh();
        return TRUE;
    }
    // This stops the dialog from being dragged smaller than 300 by 250.
    if (message == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = kMinimumWidth;
        info->ptMinTrackSize.y = kMinimumHeight;
        return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

void CVirtualPortsDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    m_anchors.Resize(cx, cy);
    // Invalidating the whole dialog makes OnPaint draw the size grip at the new corner.
    Invalidate();
    if (CWnd* text = GetDlgItem(IDC_PORTS_TEXT))
        text->Invalidate();
}

void CVirtualPortsDlg::OnPaint() {
    CPaintDC dc(this);
    DrawSizeGrip(&dc);
}

BOOL CVirtualPortsDlg::OnHelpInfo(HELPINFO* help) {
    ShowHelpTopic("vsp_manager.htm");
    return TRUE;
}
