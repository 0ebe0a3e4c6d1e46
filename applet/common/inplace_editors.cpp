// The in-place editors: the editing protocol, buddies and layout, and the editor classes.

#include "applet/common/inplace_editors.h"

#include <algorithm>

// Each editor runs one editing session at a time. BeginEdit records the row, loads it through
// StartEdit, then gathers, places and shows the buddies; EndEdit optionally commits, then hides
// everything and forgets the row. Each load and save step asks the grid first: a negative answer
// refuses it, zero lets the editor do the work itself, and a positive answer skips the editor's
// own LoadText or SaveText. The subclasses supply the text transfer for a static, an edit with an
// optional spin, and a dotted byte edit.
IMPLEMENT_DYNAMIC(CInPlaceCtrl, CPropertyCtrlChildWnd)
IMPLEMENT_DYNCREATE(CInPlaceStatic, CInPlaceCtrl)
IMPLEMENT_DYNCREATE(CInPlaceEdit, CInPlaceCtrl)
IMPLEMENT_DYNAMIC(CInPlaceByteCtrl, CInPlaceCtrl)
IMPLEMENT_DYNCREATE(CInPlaceIp, CInPlaceByteCtrl)
IMPLEMENT_DYNCREATE(CInPlaceEthernet, CInPlaceByteCtrl)
IMPLEMENT_DYNCREATE(CSpinWnd, CBuddyWnd)

namespace {

CFont* GuiFont() {
    return CFont::FromHandle(GetStockObject(DEFAULT_GUI_FONT));
}

} // namespace

LRESULT CInPlaceCtrl::NotifyGrid(int code, void* param) {
    return m_grid->Notify(code, m_rowIndex, this, param);
}

// The row is recorded before StartEdit so that LoadText can read it; when loading fails, the
// editor stays hidden and no buddies are created.
BOOL CInPlaceCtrl::BeginEdit(int row) {
    m_rowIndex = row;
    m_row = m_grid->GetRow(row);
    if (!StartEdit())
        return FALSE;
    CreateBuddies();
    Reposition();
    ShowWindow(SW_SHOW);
    for (CBuddyWnd* buddy : m_buddies)
        buddy->ShowWindow(SW_SHOW);
    return TRUE;
}

// A failed commit returns before PGN_ENDEDIT, so the editor stays visible on its row.
BOOL CInPlaceCtrl::EndEdit(BOOL save) {
    if (save && !CommitText())
        return FALSE;
    NotifyGrid(PGN_ENDEDIT, nullptr);
    if (m_choicesList != nullptr)
        m_choicesList->Close();
    ShowWindow(SW_HIDE);
    for (CBuddyWnd* buddy : m_buddies)
        buddy->ShowWindow(SW_HIDE);
    m_row = nullptr;
    m_rowIndex = -1;
    // Only the pointers are dropped: the buddy windows come from the grid and are hidden here, not
    // destroyed.
    m_buddies.clear();
    m_buddyWidth = 0;
    return TRUE;
}

BOOL CInPlaceCtrl::StartEdit() {
    LRESULT answer = NotifyGrid(PGN_LOADING, nullptr);
    if (answer < 0)
        return FALSE;
    // A positive answer means the parent loaded the value itself, so LoadText is skipped. After a
    // failed load, the beep plays only when the parent answers PGN_LOADFAILED with zero.
    if (answer == 0 && !LoadText()) {
        if (NotifyGrid(PGN_LOADFAILED, nullptr) == 0)
            OnLoadFailed();
        return FALSE;
    }
    NotifyGrid(PGN_LOADED, nullptr);
    // Cleared after LoadText, because setting an edit's text sends EN_CHANGE, which would
    // otherwise mark the freshly loaded value as modified.
    m_modified = FALSE;
    return TRUE;
}

BOOL CInPlaceCtrl::CommitText() {
    if (!m_modified)
        return TRUE;
    LRESULT answer = NotifyGrid(PGN_SAVING, nullptr);
    if (answer < 0)
        return FALSE;
    if (answer == 0 && !SaveText()) {
        if (NotifyGrid(PGN_SAVEFAILED, nullptr) == 0)
            OnSaveFailed();
        return FALSE;
    }
    // A negative answer to PGN_SAVED fails the commit even though the value has already been
    // saved.
    return NotifyGrid(PGN_SAVED, nullptr) >= 0 ? TRUE : FALSE;
}

// Null buddies and buddies without a window are skipped; the width of each one added is summed for
// Reposition.
void CInPlaceCtrl::AddBuddy(CBuddyWnd* buddy) {
    if (buddy == nullptr || buddy->m_hWnd == nullptr)
        return;
    buddy->SetOwnerEditor(this);
    m_buddies.push_back(buddy);
    CRect rect;
    buddy->GetWindowRect(&rect);
    m_buddyWidth += rect.Width();
}

void CInPlaceCtrl::CreateBuddies() {
    m_buddies.clear();
    m_buddyWidth = 0;
    // The choices button is added before the more button; Reposition puts the first buddy at the
    // right edge, so the more button sits left of the choices button.
    DWORD flags = m_row != nullptr ? m_row->m_buddyFlags : 0;
    if ((flags & PRB_CHOICES) != 0)
        AddBuddy(static_cast<CBuddyWnd*>(m_grid->GetEditor(RUNTIME_CLASS(CChoisesButton))));
    if ((flags & PRB_MORE) != 0)
        AddBuddy(static_cast<CBuddyWnd*>(m_grid->GetEditor(RUNTIME_CLASS(CMoreButton))));
}

CBuddyWnd* CInPlaceCtrl::FindBuddy(const CRuntimeClass* buddyClass) const {
    for (CBuddyWnd* buddy : m_buddies)
        if (buddy->GetRuntimeClass() == buddyClass)
            return buddy;
    return nullptr;
}

void CInPlaceCtrl::Reposition() {
    if (m_rowIndex < 0)
        return;
    CRect value;
    m_grid->GetRowRect(m_rowIndex, &value, PGR_VALUE | PGR_INNER);
    // The editor and its buddies get at least the buddies' width plus the minimum. With a
    // 100-pixel cell, 40 pixels of buddies and minimum 20, the editor is 60 wide. In a 50-pixel
    // cell, right is 60 past left and the editor is 20 wide, reaching past the cell.
    int right = value.left + std::max<int>(value.Width(), m_buddyWidth + m_minimumWidth);
    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_buddies.size()) + 1);
    int x = right;
    for (CBuddyWnd* buddy : m_buddies) {
        CRect rect;
        buddy->GetWindowRect(&rect);
        x -= rect.Width();
        batch = DeferWindowPos(batch, buddy->m_hWnd, nullptr, x, value.top, rect.Width(),
                               rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    batch = DeferWindowPos(batch, m_hWnd, nullptr, value.left, value.top, x - value.left,
                           value.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    EndDeferWindowPos(batch);
    UpdateWindow();
}

void CInPlaceCtrl::OnLoadFailed() {
    MessageBeep(MB_ICONEXCLAMATION);
}

void CInPlaceCtrl::OnSaveFailed() {
    MessageBeep(MB_ICONEXCLAMATION);
}

// While a choices list is open, it receives every key press instead of the editor. Enter commits
// without ending the edit, and a refused commit swallows the key.
BOOL CInPlaceCtrl::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN) {
        if (m_choicesList != nullptr) {
            m_choicesList->SendMessage(WM_KEYDOWN, message->wParam, message->lParam);
            return TRUE;
        }
        if (message->wParam == VK_RETURN && !CommitText())
            return TRUE;
    }
    return CPropertyCtrlChildWnd::PreTranslateMessage(message);
}

void CInPlaceCtrl::OnDestroy() {
    if (m_choicesList != nullptr)
        m_choicesList->Close();
    CPropertyCtrlChildWnd::OnDestroy();
}

BOOL CInPlaceCtrl::OnMouseWheel(UINT, short, CPoint) {
    // The original wheel message's parameters are forwarded from the thread state; an open choices
    // list takes the wheel, otherwise the grid gets it.
    const MSG& current = AfxGetThreadState()->m_lastSentMsg;
    if (m_choicesList != nullptr)
        return static_cast<BOOL>(m_choicesList->SendMessage(WM_MOUSEWHEEL, current.wParam, current.lParam));
    return static_cast<BOOL>(m_grid->SendMessage(WM_MOUSEWHEEL, current.wParam, current.lParam));
}

CInPlaceStatic::CInPlaceStatic() {
    m_windowBrush.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
}

BOOL CInPlaceStatic::Create(CPropertyCtrl* grid, UINT id) {
    SetGrid(grid);
    if (!CWnd::Create(WC_STATIC, "", WS_CHILD | SS_NOTIFY, CRect(), grid, id))
        return FALSE;
    SetFont(GuiFont(), FALSE);
    return TRUE;
}

BOOL CInPlaceStatic::LoadText() {
    SetWindowText(GetRow() != nullptr ? static_cast<LPCSTR>(GetRow()->m_valueText) : "");
    return TRUE;
}

// The read-only text is painted on the window colour brush rather than the usual static
// background.
BOOL CInPlaceStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message != WM_CTLCOLORSTATIC)
        return FALSE;
    ::SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
    if (result != nullptr)
        *result = reinterpret_cast<LRESULT>(m_windowBrush.m_hObject);
    return TRUE;
}

BOOL CInPlaceEdit::Create(CPropertyCtrl* grid, UINT id) {
    SetGrid(grid);
    if (!CWnd::Create(WC_EDIT, "", WS_CHILD | ES_AUTOHSCROLL, CRect(), grid, id))
        return FALSE;
    SetFont(GuiFont(), FALSE);
    return TRUE;
}

BOOL CInPlaceEdit::LoadText() {
    SetWindowText(GetRow() != nullptr ? static_cast<LPCSTR>(GetRow()->m_valueText) : "");
    int limit = 0;
    // Zero restores the control's largest limit before the parent may set another; both a positive
    // answer and a positive limit are needed to apply it.
    SendMessage(EM_LIMITTEXT, 0);
    if (NotifyGrid(PGN_TEXTLIMIT, &limit) > 0 && limit > 0)
        SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(limit));
    return TRUE;
}

BOOL CInPlaceEdit::SaveText() {
    if (GetRow() != nullptr)
        GetWindowText(GetRow()->m_valueText);
    return TRUE;
}

void CInPlaceEdit::CreateBuddies() {
    CInPlaceCtrl::CreateBuddies();
    if (GetRow() == nullptr || (GetRow()->m_buddyFlags & PRB_SPIN) == 0)
        return;
    auto* spin = static_cast<CSpinWnd*>(GetGrid()->GetEditor(RUNTIME_CLASS(CSpinWnd)));
    if (spin == nullptr || spin->m_hWnd == nullptr)
        return;
    PROPERTYSPINRANGE range;
    // Without a positive answer, the spin runs from 0 to 100 with no acceleration steps.
    if (NotifyGrid(PGN_SPINRANGE, &range) <= 0) {
        range.min = 0;
        range.max = 100;
        range.accel.clear();
    }
    spin->SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(range.min), range.max);
    spin->SendMessage(UDM_SETACCEL, range.accel.size(), reinterpret_cast<LPARAM>(range.accel.data()));
    // With UDS_SETBUDDYINT the spin writes its position into this edit as text. Because it is
    // added after the base buddies, it lands leftmost, next to the edit.
    spin->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(m_hWnd));
    AddBuddy(spin);
}

BOOL CInPlaceEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT*) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) {
        SetModified(TRUE);
        return TRUE;
    }
    return FALSE;
}

void CInPlaceEdit::OnSetFocus(CWnd* previous) {
    CInPlaceCtrl::OnSetFocus(previous);
    SendMessage(EM_SETSEL, 0, -1);
}

CInPlaceByteCtrl::CInPlaceByteCtrl(int bytes) : m_bytes(bytes), m_dotted(bytes) {
    // Reserves room for every part: 4 bytes need 92 pixels and 6 need 138.
    m_minimumWidth = bytes * kWidthPerByte;
}

BOOL CInPlaceByteCtrl::Create(CPropertyCtrl* grid, UINT id) {
    SetGrid(grid);
    if (!CWnd::Create(nullptr, "", WS_CHILD | WS_CLIPCHILDREN, CRect(), grid, id))
        return FALSE;
    return m_dotted.Create(WS_CHILD | WS_VISIBLE, CRect(), this, CDottedEdit::kFirstPartId);
}

BOOL CInPlaceByteCtrl::LoadText() {
    m_dotted.SetText(GetRow() != nullptr ? static_cast<LPCSTR>(GetRow()->m_valueText) : "");
    return TRUE;
}

BOOL CInPlaceByteCtrl::SaveText() {
    if (GetRow() != nullptr)
        m_dotted.GetText(&GetRow()->m_valueText);
    return TRUE;
}

BOOL CInPlaceByteCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == CDottedEdit::kFirstPartId && HIWORD(wParam) == EN_CHANGE) {
        SetModified(TRUE);
        return TRUE;
    }
    return CInPlaceCtrl::OnCommand(wParam, lParam);
}

void CInPlaceByteCtrl::OnSize(UINT type, int cx, int cy) {
    CInPlaceCtrl::OnSize(type, cx, cy);
    // The dotted edit keeps its width from the byte count whatever the container's width; only its
    // height follows the container.
    if (m_dotted.m_hWnd != nullptr)
        m_dotted.MoveWindow(0, 0, m_bytes * kWidthPerByte, cy);
}

void CInPlaceByteCtrl::OnSetFocus(CWnd*) {
    m_dotted.SetFocus();
}

BOOL CSpinWnd::Create(CPropertyCtrl* grid, UINT id) {
    return CWnd::Create(UPDOWN_CLASS, "", WS_CHILD | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                        CRect(0, 0, 0, grid->GetRowHeight() - 2), grid, id);
}
