// The device-server manager: its modes, lists, information area, placement and keyboard. The
// buttons' jobs are in scoutel_jobs.cpp, the address-book editing in scoutel_book.cpp.

#include "applet/ds/scoutel_dlg.h"

#include "applet/common/dialog_helpers.h"
#include "applet/common/message_dialog.h"
#include "applet/common/product_settings.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_templates.h"
#include "applet/ds/scoutel_key.h"
#include "applet/ds/scoutel_templates.h"
#include "applet/ports/port_devices.h"
#include "applet/ports/port_list.h"
#include "platform/ui/message_queue.h"
#include "platform/win32/nls.h"
#include "platform/win32/registry.h"
#include "platform/win32/winsock.h"

#include <algorithm>
#include <cstring>

// Runs the device-server list dialog. OnInitDialog subclasses whichever controls the template has
// and binds the two device lists to the CDSList segments. It then restores the placement from the
// registry and calls SetAccessMode. SetAccessMode hides every mode-dependent control, shows the
// chosen mode's set, points m_current at the local or book list (null for the COM-port mode) and
// refreshes. Selection changes from OnNotify and from the exchanges' OnEntryNotify callback both
// end in UpdateInformation, which rebuilds the information area's text and picture. OnCommand
// routes button clicks to the job and book handlers, and OnDestroy writes the placement and the
// address book before the window goes.
IMPLEMENT_DYNAMIC(CScoutelDlg, CDialog)

namespace {

// The column counts fix both the record size and its offsets: the book widths start at 48 + 4 *
// kLocalColumns = 64, and that constant is written out by hand in LoadPlacement and SavePlacement.
constexpr int kLocalColumns = 4;
constexpr int kBookColumns = 5;
// Record layout: WINDOWPLACEMENT at 0, the access mode at 44, local widths at 48 to 63, book
// widths at 64 to 83, so 44 + 4 + 16 + 20 = 84 bytes.
constexpr DWORD kPlacementSize = 44 + 4 + 4 * kLocalColumns + 4 * kBookColumns;

// Indexed by access mode; OnInitDialog adds them to the combo in this order, so a combo index
// equals a mode.
const char* const kModeNames[] = {"Local Device Servers (auto-discovery by broadcast)",
                                  "Device Servers from the Address Book",
                                  "Device Servers attached to the COM port"};

// The controls of each mode; every other list and button is hidden.
const UINT kModeControls[3][10] = {
    {IDC_LOCAL_LIST, IDC_REFRESH, IDC_SETTINGS, IDC_UPGRADE, IDC_INITIALIZE, IDC_CHANGE_IP,
     IDC_ROUTING_STATUS, IDC_BUZZ, IDC_ADD, 0},
    {IDC_BOOK_LIST, IDC_REFRESH, IDC_SETTINGS, IDC_UPGRADE, IDC_INITIALIZE, IDC_ROUTING_STATUS,
     IDC_BUZZ, IDC_ADD, IDC_REMOVE, IDC_EDIT_ENTRY},
    {IDC_COM_LIST, IDC_SETTINGS, IDC_INITIALIZE, IDC_UPGRADE, 0, 0, 0, 0, 0, 0},
};
// SetAccessMode hides all of these first and then shows only kModeControls[mode], skipping its 0
// padding; a new mode-specific control must be listed here as well or it stays visible after a
// mode change.
const UINT kModeDependent[] = {IDC_COM_LIST,       IDC_LOCAL_LIST, IDC_BOOK_LIST,  IDC_SETTINGS,
                               IDC_ROUTING_STATUS, IDC_INITIALIZE, IDC_REFRESH,    IDC_CHANGE_IP,
                               IDC_BUZZ,           IDC_UPGRADE,    IDC_BOOK_LABEL, IDC_ADD,
                               IDC_REMOVE,         IDC_EDIT_ENTRY};

// Probes Winsock by opening a throwaway UDP socket: success, or any failure other than
// WSANOTINITIALISED, counts as started; only the not-initialised error yields FALSE.
BOOL SocketsLayerStarted() {
    SOCKET probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe == INVALID_SOCKET)
        return WSAGetLastError() != WSANOTINITIALISED;
    closesocket(probe);
    return TRUE;
}

} // namespace

CScoutelDlg::CScoutelDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_defaultButton(IDC_SETTINGS) {
    EnsureDSResources();
    // The list object's own save on destruction stays on until SaveAddressBook, called from
    // OnDestroy, has saved and turned it off.
    m_lists.SetSaveOnDestruction(TRUE);
}

// Null slots, such as a bitmap that failed to load or a template without a COM list, are skipped.
CScoutelDlg::~CScoutelDlg() {
    for (HBITMAP picture : m_pictures)
        if (picture != nullptr)
            DeleteObject(picture);
    if (m_comImages != nullptr)
        ImageList_Destroy(m_comImages);
}

BOOL CScoutelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_lists.SetOwner(this);
    CRect window;
    GetWindowRect(&window);
    // The template's initial height becomes the minimum tracking height unless a derived dialog
    // already set one; OnGetMinMaxInfo enforces it.
    if (m_minimumHeight == 0)
        m_minimumHeight = window.Height();

    // The combo and the information text are optional in a template, so each is subclassed only
    // when present; later code tests GetSafeHwnd before touching them.
    if (GetDlgItem(IDC_ACCESS_MODE) != nullptr) {
        m_accessCombo.SubclassDlgItem(IDC_ACCESS_MODE, this);
        // Only the manager itself offers the COM-port mode.
        int modes = GetDlgItem(IDC_COM_LIST) != nullptr ? 3 : 2;
        // With no COM list only two modes are offered, e.g. a template without IDC_COM_LIST gets a
        // two-entry combo.
        for (int mode = 0; mode < modes; ++mode)
            m_accessCombo.AddString(kModeNames[mode]);
        m_accessCombo.SetCurSel(0);
    }
    if (GetDlgItem(IDC_INFO_TEXT) != nullptr)
        m_information.SubclassDlgItem(IDC_INFO_TEXT, this);
    m_localList.SubclassDlgItem(IDC_LOCAL_LIST, this);
    m_bookList.SubclassDlgItem(IDC_BOOK_LIST, this);
    // Both list controls share the one image set, each showing its own CDSList segment.
    m_localList.Setup(&m_images, &m_lists.LocalSegment());
    m_bookList.Setup(&m_images, &m_lists.AddressBook());
    if (GetDlgItem(IDC_COM_LIST) != nullptr) {
        m_comList.SubclassDlgItem(IDC_COM_LIST, this);
        FillComList();
    }
    // Slot order matters: UpdateInformation uses m_pictures[mode] for modes 0 and 1, slot 2 for a
    // selected device server and slot 3 for the COM mode.
    const UINT pictures[4] = {IDB_LOCAL_SEGMENT, IDB_ADDRESS_BOOK, IDB_SELECTED_DS, IDB_COM_MODE};
    for (int index = 0; index < 4; ++index)
        m_pictures[index] = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(pictures[index]));

    SetupCaption();
    AddAnchors();
    // The default button is marked with a heavy version of DEFAULT_GUI_FONT; m_boldFont must live
    // as long as the button uses it.
    LOGFONTA bold{};
    ::GetObjectA(::GetStockObject(DEFAULT_GUI_FONT), sizeof bold, &bold);
    bold.lfWeight = FW_HEAVY;
    m_boldFont.CreateFontIndirect(&bold);
    if (CWnd* button = GetDlgItem(m_defaultButton))
        button->SetFont(&m_boldFont);

    // Placement is loaded before the mode is chosen, so a stored mode already sits in the combo
    // when the precedence below reads it.
    LoadPlacement();
    m_socketsAvailable = SocketsLayerStarted();
    // Without sockets the dialog is forced into the COM mode, the mode combo is disabled and the
    // no-network label, hidden by its template, is shown.
    if (!m_socketsAvailable) {
        m_initialMode = 2;
        if (m_accessCombo.GetSafeHwnd() != nullptr)
            m_accessCombo.EnableWindow(FALSE);
        ShowItem(IDC_NO_NETWORK, TRUE);
    }
    // The shared-memory block, when set, learns this window's handle once it exists.
    if (m_sharedMemory != nullptr)
        m_sharedMemory->SetOwnerWindow(m_hWnd);
    // Precedence: the mode from SetInitialAccessMode, else the combo's selection (which
    // LoadPlacement may have set; -1 becomes 0), else 0. Example: a stored mode 1 and no initial
    // mode opens the address book.
    int mode = m_initialMode != -1                      ? m_initialMode
               : m_accessCombo.GetSafeHwnd() != nullptr ? std::max(m_accessCombo.GetCurSel(), 0)
                                                        : 0;
    ShowWindow(SW_SHOW);
    SetAccessMode(mode);
    return TRUE;
}

// The same icon serves as both the large and the small icon; derived dialogs override this to
// change caption and icon.
void CScoutelDlg::SetupCaption() {
    SetWindowText(MakeVersionTitle(IDS_SCOUTEL_TITLE));
    HICON icon = LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_SCOUTEL));
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
}

// Lists stretch with the window, the right-hand button column moves right, and the information
// area widens and moves down; OnSize applies these through m_anchors.Resize.
void CScoutelDlg::AddAnchors() {
    m_anchors.Add(this, IDC_ACCESS_MODE, ANCHOR_STRETCH_WIDTH);
    m_anchors.Add(this, IDC_MODE_FRAME, ANCHOR_STRETCH_WIDTH);
    m_anchors.Add(this, IDC_LOCAL_LIST, ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT);
    m_anchors.Add(this, IDC_BOOK_LIST, ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT);
    m_anchors.Add(this, IDC_COM_LIST,
                  ANCHOR_STRETCH_WIDTH | ANCHOR_STRETCH_HEIGHT | ANCHOR_LIST_COLUMN);
    // The buttons of the select dialog (Select, Cancel) and the pin demo move with them.
    for (UINT id : {IDC_REFRESH, IDC_SETTINGS, IDC_INITIALIZE, IDC_CHANGE_IP, IDC_ROUTING_STATUS,
                    IDC_BUZZ, IDC_UPGRADE, IDC_BOOK_LABEL, IDC_ADD, IDC_REMOVE, IDC_EDIT_ENTRY,
                    static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)})
        m_anchors.Add(this, id, ANCHOR_MOVE_RIGHT);
    m_anchors.Add(this, IDC_INFO_FRAME, ANCHOR_STRETCH_WIDTH | ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDC_INFO_TEXT, ANCHOR_STRETCH_WIDTH | ANCHOR_MOVE_DOWN);
    m_anchors.Add(this, IDC_INFO_PICTURE, ANCHOR_MOVE_DOWN);
}

void CScoutelDlg::ShowItem(UINT id, BOOL show) {
    if (CWnd* item = GetDlgItem(id))
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CScoutelDlg::SetAccessMode(int mode) {
    // Without sockets only mode 2 is possible, and mode 2 without a COM list falls back to 0, so a
    // template lacking both ends in mode 0 even offline.
    if (!m_socketsAvailable)
        mode = 2;
    if (mode == 2 && GetDlgItem(IDC_COM_LIST) == nullptr)
        mode = 0;
    if (m_accessCombo.GetSafeHwnd() != nullptr)
        m_accessCombo.SetCurSel(mode);
    m_accessMode = mode;
    // A null m_current is what marks the COM mode to OnRefresh, UpdateInformation and
    // GetSelectedEntry.
    m_current = mode == 0 ? &m_localList : mode == 1 ? &m_bookList : nullptr;
    for (UINT id : kModeDependent)
        ShowItem(id, FALSE);
    for (UINT id : kModeControls[mode])
        if (id != 0)
            ShowItem(id, TRUE);
    // The book label is in kModeDependent but not in kModeControls, so it is shown here for mode 1
    // only.
    if (mode == 1)
        ShowItem(IDC_BOOK_LABEL, TRUE);
    // The COM mode runs no refresh and sets the COM text and picture directly, even with no port
    // selected, where UpdateInformation would clear both.
    if (m_current == nullptr) {
        if (m_information.GetSafeHwnd() != nullptr)
            m_information.SetWindowText(LoadDSString(IDS_DS_MODE_COM));
        SendDlgItemMessage(IDC_INFO_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                           reinterpret_cast<LPARAM>(m_pictures[3]));
        return;
    }
    // The selection is reset first, so the information area shows the mode's description until a
    // row is picked; OnRefresh then reloads the list and updates again.
    SelectListItem(m_current, -1);
    UpdateInformation();
    OnRefresh();
}

void CScoutelDlg::OnRefresh() {
    if (m_current == nullptr)
        return;
    m_lists.Refresh(m_accessMode, m_current);
    UpdateInformation();
}

// Three cases: a selected device server shows its status text with the selected-server picture; a
// list mode with no selection shows that mode's description and m_pictures[mode]; the COM mode
// shows its text only when a port is selected. Otherwise text and picture are cleared.
void CScoutelDlg::UpdateInformation() {
    if (m_information.GetSafeHwnd() == nullptr)
        return;
    CString text;
    HBITMAP picture = nullptr;
    if (m_current != nullptr) {
        if (DSListEntry* entry = m_current->GetSelectedEntry()) {
            text = entry->statusText;
            picture = m_pictures[2];
        } else {
            text = LoadDSString(m_accessMode == 0 ? IDS_DS_MODE_LOCAL : IDS_DS_MODE_BOOK);
            picture = m_pictures[m_accessMode];
        }
    } else if (!GetSelectedComPort().IsEmpty()) {
        text = LoadDSString(IDS_DS_MODE_COM);
        picture = m_pictures[3];
    }
    m_information.SetWindowText(text);
    SendDlgItemMessage(IDC_INFO_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                       reinterpret_cast<LPARAM>(picture));
}

// Static so it can serve as the exchanges' notify procedure; data is the dialog. It does nothing
// once the window is gone or in the COM mode, and otherwise redraws the selected row and the
// information area.
void CScoutelDlg::OnEntryNotify(void* data) {
    auto* dialog = static_cast<CScoutelDlg*>(data);
    if (dialog->GetSafeHwnd() == nullptr || dialog->m_current == nullptr)
        return;
    int row = GetSelectedListItem(dialog->m_current);
    if (row >= 0)
        dialog->m_current->UpdateRow(row);
    dialog->UpdateInformation();
}

DSListEntry* CScoutelDlg::GetSelectedEntry(BOOL checkBroadcast) {
    if (m_current == nullptr)
        return nullptr;
    DSListEntry* entry = m_current->GetSelectedEntry();
    // Example: in mode 0, an entry whose respstatus lacks kRespAnsweredAtIp and whose
    // status.extstatus is 0 gets the message and null. The same entry in mode 1, or with
    // checkBroadcast FALSE as OnChangeIp passes it, is returned.
    if (entry != nullptr && checkBroadcast && m_accessMode == 0 &&
        (entry->respstatus & kRespAnsweredAtIp) == 0 && entry->status.extstatus == 0) {
        ShowMessageId(IDS_DS_BROADCAST_NOT_SUPPORTED, 0);
        return nullptr;
    }
    return entry;
}

CString CScoutelDlg::GetSelectedComPort() {
    if (m_comList.GetSafeHwnd() == nullptr)
        return CString();
    int row = GetSelectedListItem(&m_comList);
    if (row < 0)
        return CString();
    // The item data points into m_comPorts, which FillComList fills once, so the pointer stays
    // valid while the rows exist.
    const auto* port = reinterpret_cast<const SubstitutablePort*>(m_comList.GetItemData(row));
    return port != nullptr ? port->portName : CString();
}

void CScoutelDlg::FillComList() {
    m_comImages = CreatePortImageList();
    m_comList.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_comImages));
    m_comList.SetExtendedStyle(m_comList.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    CRect client;
    m_comList.GetClientRect(&client);
    // One unnamed column spans the list's client width, since each row shows only the port name.
    m_comList.InsertColumn(0, "", LVCFMT_LEFT, client.Width());
    // The standard COM ports a virtual port may replace are the ones a cable may be on: a
    // virtual port, or a standard one a virtual port has taken over, is no cable.
    EnumSubstitutablePorts(&m_comPorts);
    // Each row's lParam is the address of an element of m_comPorts; the vector must not grow or be
    // refilled after this loop or those addresses dangle.
    for (SubstitutablePort& port : m_comPorts) {
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = m_comList.GetItemCount();
        item.pszText = const_cast<LPSTR>(static_cast<LPCSTR>(port.portName));
        // A port with a nonzero flag gets the standard-port image, every other one the plain port
        // image.
        item.iImage = port.flag != 0 ? kImageStandardPort : kImagePort;
        item.lParam = reinterpret_cast<LPARAM>(&port);
        m_comList.InsertItem(&item);
    }
}

BOOL CScoutelDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    // The combo's index is taken directly as the mode; SetAccessMode still corrects it for missing
    // sockets or a missing COM list.
    if (id == IDC_ACCESS_MODE && code == CBN_SELCHANGE) {
        SetAccessMode(m_accessCombo.GetCurSel());
        return TRUE;
    }
    if (code != BN_CLICKED)
        return CDialog::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_REFRESH:
        OnRefresh();
        return TRUE;
    case IDC_SETTINGS:
        // Settings runs here only when it is the default button; a dialog built on this class that
        // makes another button default lets IDC_SETTINGS fall through to CDialog::OnCommand.
        if (m_defaultButton == IDC_SETTINGS) {
            OnSettings(FALSE);
            return TRUE;
        }
        break;
    case IDC_UPGRADE:
        OnUpgrade();
        return TRUE;
    case IDC_INITIALIZE:
        OnInitialize();
        return TRUE;
    case IDC_ROUTING_STATUS:
        OnRoutingStatus();
        return TRUE;
    case IDC_BUZZ:
        OnBuzz();
        return TRUE;
    case IDC_CHANGE_IP:
        OnChangeIp();
        return TRUE;
    case IDC_ADD:
        OnAddEntry();
        return TRUE;
    case IDC_REMOVE:
        OnRemoveEntry();
        return TRUE;
    case IDC_EDIT_ENTRY:
        OnEditEntry();
        return TRUE;
    default:
        break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

BOOL CScoutelDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    UINT id = static_cast<UINT>(header->idFrom);
    if (id != IDC_LOCAL_LIST && id != IDC_BOOK_LIST && id != IDC_COM_LIST)
        return CDialog::OnNotify(wParam, lParam, result);
    if (header->code == LVN_ITEMCHANGED) {
        auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
        // Both gaining and losing the selection update the information area; a newly selected row
        // also becomes the list's selection mark.
        if (IsItemNewlySelected(change) || (change->uOldState & LVIS_SELECTED) != 0) {
            if (IsItemNewlySelected(change))
                reinterpret_cast<CListCtrl*>(CWnd::FromHandle(header->hwndFrom))
                    ->SetSelectionMark(change->iItem);
            UpdateInformation();
        }
        return TRUE;
    }
    if (header->code == NM_DBLCLK) {
        auto* click = reinterpret_cast<NMLISTVIEW*>(lParam);
        // A double click on a row posts a click of the default button, so the job runs after this
        // notification returns; a click on empty space (iItem -1) does nothing.
        if (click->iItem >= 0)
            if (CWnd* button = GetDlgItem(m_defaultButton))
                PostMessage(WM_COMMAND, MAKEWPARAM(m_defaultButton, BN_CLICKED),
                            reinterpret_cast<LPARAM>(button->m_hWnd));
        return TRUE;
    }
    // In the address book, Insert adds an entry and Delete removes the selected one.
    if (header->code == LVN_KEYDOWN && id == IDC_BOOK_LIST) {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(lParam);
        if (key->wVKey == VK_INSERT)
            OnAddEntry();
        else if (key->wVKey == VK_DELETE)
            OnRemoveEntry();
        return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CScoutelDlg::PreTranslateMessage(MSG* message) {
    // Ctrl+S opens the tuning settings and Ctrl+0 opens the settings with the log shown, both only
    // in a dialog whose default button is Settings.
    if (message->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
        m_defaultButton == IDC_SETTINGS) {
        if (message->wParam == 'S') {
            OnTuningSettings();
            return TRUE;
        }
        if (message->wParam == '0') {
            OnSettings(TRUE);
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(message);
}

void CScoutelDlg::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    m_anchors.Resize(cx, cy);
    // The whole client area is repainted so the size grip drawn by OnPaint follows the corner.
    Invalidate();
}

void CScoutelDlg::OnPaint() {
    CPaintDC dc(this);
    DrawSizeGrip(&dc);
}

// Only the minimum size is set; the maximum stays as the system chose it.
void CScoutelDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    info->ptMinTrackSize.x = m_minimumWidth;
    info->ptMinTrackSize.y = m_minimumHeight;
}

BOOL CScoutelDlg::OnHelpInfo(HELPINFO*) {
    ShowHelpTopic("scoutel.htm");
    return TRUE;
}

LRESULT CScoutelDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The coordinates in lParam are signed screen coordinates, hence the short casts for monitors
    // left of or above the primary one; a hit on the grip reports the bottom-right border, so
    // dragging there resizes.
    if (message == WM_NCHITTEST && HitTestSizeGrip(this, static_cast<short>(LOWORD(lParam)),
                                                   static_cast<short>(HIWORD(lParam))))
        return HTBOTTOMRIGHT;
    return CDialog::WindowProc(message, wParam, lParam);
}

void CScoutelDlg::OnDestroy() {
    // The placement is saved while the window and its lists still exist, then the address book,
    // before the base class destroys the window.
    SavePlacement();
    SaveAddressBook();
    CDialog::OnDestroy();
}

void CScoutelDlg::SaveAddressBook() {
    // Saved now, while the person can still be told that it failed.
    if (!m_lists.LoadSaveAddressBook(TRUE))
        ShowMessageId(IDS_DS_BOOK_NOT_SAVED, MB_ICONEXCLAMATION);
    // Turned off even after a failed save, so the person is told once and the list object does not
    // save again on destruction.
    m_lists.SetSaveOnDestruction(FALSE);
}

void CScoutelDlg::LoadPlacement() {
    BYTE record[kPlacementSize] = {};
    DWORD size = sizeof record;
    DWORD type = 0;
    HKEY key = nullptr;
    BOOL loaded = FALSE;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) == ERROR_SUCCESS) {
        // A missing key or value leaves the window as its template made it. A value larger than
        // the buffer fails the query with ERROR_MORE_DATA, and a shorter one fails the size test,
        // so only an 84-byte record is used.
        loaded = RegQueryValueExA(key, PlacementValueName(), nullptr, &type, record, &size) ==
                     ERROR_SUCCESS &&
                 size >= kPlacementSize;
        RegCloseKey(key);
    }
    if (!loaded)
        return;
    WINDOWPLACEMENT placement{};
    std::memcpy(&placement, record, sizeof placement);
    // The length field is set to the current structure size instead of trusting the stored bytes.
    placement.length = sizeof placement;
    SetWindowPlacement(m_hWnd, &placement);
    std::int32_t mode = 0;
    std::memcpy(&mode, record + 44, 4);
    // The stored mode only selects a combo entry that exists: e.g. a stored 2 with a two-entry
    // combo is ignored, leaving entry 0.
    if (mode >= 0 && mode <= 2 && m_accessCombo.GetSafeHwnd() != nullptr &&
        mode < m_accessCombo.GetCount())
        m_accessCombo.SetCurSel(mode);
    for (int column = 0; column < kLocalColumns; ++column) {
        std::int32_t width = 0;
        std::memcpy(&width, record + 48 + 4 * column, 4);
        // Stored widths are clamped to 0..2000, so -5 becomes 0 and 99999 becomes 2000.
        m_localList.SetColumnWidth(column, std::clamp<std::int32_t>(width, 0, 2000));
    }
    for (int column = 0; column < kBookColumns; ++column) {
        std::int32_t width = 0;
        std::memcpy(&width, record + 64 + 4 * column, 4);
        m_bookList.SetColumnWidth(column, std::clamp<std::int32_t>(width, 0, 2000));
    }
}

void CScoutelDlg::SavePlacement() {
    BYTE record[kPlacementSize] = {};
    WINDOWPLACEMENT placement{};
    GetWindowPlacement(m_hWnd, &placement);
    std::memcpy(record, &placement, sizeof placement);
    // The mode saved is the current access mode, which may have been forced to 2 when sockets were
    // missing.
    std::int32_t mode = m_accessMode;
    std::memcpy(record + 44, &mode, 4);
    for (int column = 0; column < kLocalColumns; ++column) {
        std::int32_t width = m_localList.GetColumnWidth(column);
        std::memcpy(record + 48 + 4 * column, &width, 4);
    }
    for (int column = 0; column < kBookColumns; ++column) {
        std::int32_t width = m_bookList.GetColumnWidth(column);
        std::memcpy(record + 64 + 4 * column, &width, 4);
    }
    HKEY key = nullptr;
    // RegCreateKeyA opens the key or creates it; if neither works, nothing is saved and nobody is
    // told.
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kScoutelKey, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, PlacementValueName(), 0, REG_BINARY, record, sizeof record);
    RegCloseKey(key);
}
