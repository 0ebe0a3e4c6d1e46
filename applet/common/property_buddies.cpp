// The property grid's buddy buttons and the choices list.

#include "applet/common/property_buddies.h"

#include "applet/common/inplace_editors.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CBuddyWnd, CPropertyCtrlChildWnd)
IMPLEMENT_DYNAMIC(CBuddyButton, CBuddyWnd)
IMPLEMENT_DYNCREATE(CMoreButton, CBuddyButton)
IMPLEMENT_DYNCREATE(CChoisesButton, CBuddyButton)
IMPLEMENT_DYNAMIC(CChoisesList, CListBox)

BOOL CBuddyButton::CreateButton(CPropertyCtrl* grid, UINT id, LPCSTR text) {
    // The button is a square one pixel short of each row edge, so a 20-pixel row gives an 18×18
    // button. It is created hidden at the origin, and the caller places and shows it.
    int size = grid->GetRowHeight() - 2;
    if (!CWnd::Create(WC_BUTTON, text, WS_CHILD | BS_OWNERDRAW, CRect(0, 0, size, size), grid, id))
        return FALSE;
    // FALSE sets the font without a redraw, since the button is not yet visible.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return TRUE;
}

// The parent's WM_DRAWITEM is reflected here so the button paints itself. Returning TRUE keeps the
// parent from handling it too, and every other message is left to the caller.
BOOL CBuddyButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    if (result != nullptr)
        *result = TRUE;
    return TRUE;
}

BOOL CMoreButton::Create(CPropertyCtrl* grid, UINT id) {
    return CreateButton(grid, id, "...");
}

void CMoreButton::DrawItem(DRAWITEMSTRUCT* item) {
    RECT rect = item->rcItem;
    // The frame looks pressed while the button is held (ODS_SELECTED).
    DrawFrameControl(item->hDC, &rect, DFC_BUTTON,
                     DFCS_BUTTONPUSH | ((item->itemState & ODS_SELECTED) != 0 ? DFCS_PUSHED : 0));
    SetBkMode(item->hDC, TRANSPARENT);
    // A transparent background lets the frame's face show around the dots.
    DrawTextA(item->hDC, "...", 3, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

BOOL CMoreButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The click is passed to the grid as PGN_MORE for the editor's row. It is claimed even without
    // an owner editor, so it never falls through to the base.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (CInPlaceCtrl* editor = GetOwnerEditor())
            editor->GetGrid()->Notify(PGN_MORE, editor->GetRowIndex(), editor, nullptr);
        return TRUE;
    }
    return CBuddyButton::OnChildNotify(message, wParam, lParam, result);
}

BOOL CChoisesButton::Create(CPropertyCtrl* grid, UINT id) {
    return CreateButton(grid, id, "");
}

void CChoisesButton::DrawItem(DRAWITEMSTRUCT* item) {
    RECT rect = item->rcItem;
    CInPlaceCtrl* editor = GetOwnerEditor();
    // The arrow is drawn pressed while the editor holds an open list; Open and OnDestroy
    // invalidate the button so it redraws.
    bool open = editor != nullptr && editor->GetChoicesList() != nullptr;
    DrawFrameControl(item->hDC, &rect, DFC_SCROLL, DFCS_SCROLLDOWN | (open ? DFCS_PUSHED : 0));
}

void CChoisesButton::OnLButtonDown(UINT, CPoint) {
    CInPlaceCtrl* editor = GetOwnerEditor();
    // A press while the list is already open does nothing.
    if (editor == nullptr || editor->GetChoicesList() != nullptr)
        return;
    // A non-zero answer to PGN_CHOICES means the grid's owner handled the press itself, so no list
    // opens.
    if (editor->GetGrid()->Notify(PGN_CHOICES, editor->GetRowIndex(), editor, nullptr) != 0)
        return;
    editor->SetFocus();
    CChoisesList::Open(this, editor);
    // The button is redrawn so it shows pressed while the list is open.
    Invalidate();
}

void CChoisesButton::OnLButtonDblClk(UINT flags, CPoint point) {
    // The second press of a quick pair arrives as a double click, so it is treated as a press too,
    // or it would be lost.
    OnLButtonDown(flags, point);
}

CChoisesList::CChoisesList(CChoisesButton* button, CInPlaceCtrl* editor)
    : m_button(button), m_editor(editor) {}

CChoisesList* CChoisesList::Open(CChoisesButton* button, CInPlaceCtrl* editor) {
    // The list owns itself: PostNcDestroy deletes it once the window is gone. Before the window
    // exists that cannot happen, so a failed create deletes the object directly.
    auto* list = new CChoisesList(button, editor);
    // A pop-up of the desktop: a top-level window that does not take the activation.
    if (!list->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_LISTBOX, "",
                        WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 0, 0, nullptr, nullptr)) {
        delete list;
        return nullptr;
    }
    CPropertyCtrl* grid = editor->GetGrid();
    int row = editor->GetRowIndex();
    // The owner fills the list through PGN_FILLCHOICES. A negative answer or an empty list
    // destroys the window, which frees the object; the editor is not linked to it yet, so
    // OnDestroy leaves the editor alone.
    if (grid->Notify(PGN_FILLCHOICES, row, editor, list) < 0 || list->GetCount() == 0) {
        list->DestroyWindow();
        return nullptr;
    }
    list->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    CRect rect;
    grid->GetRowRect(row, &rect, PGR_VALUE | PGR_INNER);
    // The list is at least kMinimumWidth wide even when the value column is narrower.
    rect.right = std::max<int>(rect.right, rect.left + kMinimumWidth);
    // At most kMaximumVisibleItems rows show, and the scroll bar reaches the rest. The height is
    // that many rows times item 0's height, plus a top and a bottom border.
    int height = std::min(list->GetCount(), kMaximumVisibleItems) * list->GetItemHeight(0) +
                 2 * GetSystemMetrics(SM_CYBORDER);
    // The pop-up opens one pixel below the row's value cell. It has no parent, so the rectangle is
    // turned into screen coordinates.
    rect.top = rect.bottom + 1;
    grid->ClientToScreen(&rect);
    list->SetWindowPos(&CWnd::wndTopMost, rect.left, rect.top, rect.Width(), height, SWP_SHOWWINDOW);
    editor->SetChoicesList(list);
    // The capture routes every click, even outside the list, here; losing it closes the list
    // through OnCaptureChanged.
    list->SetCapture();
    return list;
}

void CChoisesList::Close() {
    // Close can be reached again while the window is being destroyed, since losing the capture
    // calls it. The flag keeps DestroyWindow from running twice, and nothing here touches a member
    // after DestroyWindow, because PostNcDestroy has deleted the object by then.
    if (m_closing)
        return;
    m_closing = true;
    DestroyWindow();
}

int CChoisesList::ItemUnder(CPoint point, bool* outside) const {
    BOOL beyond = FALSE;
    // `outside` is set when ItemFromPoint reports the point beyond the items or the point is off
    // the client area, as below the last item or over the scroll bar.
    UINT index = ItemFromPoint(point, beyond);
    CRect client;
    GetClientRect(&client);
    *outside = beyond != FALSE || !client.PtInRect(point);
    return static_cast<int>(index);
}

bool CChoisesList::Commit() {
    CPropertyCtrl* grid = m_editor->GetGrid();
    int row = m_editor->GetRowIndex();
    // A negative answer vetoes the save and keeps the list open. Zero makes the list store the
    // selected text as the row's value and send PGN_SAVED. A positive answer skips both; StartEdit
    // runs on the editor after any save that was not vetoed.
    LRESULT answer = grid->Notify(PGN_SAVING, row, m_editor, this);
    if (answer < 0)
        return false;
    if (answer == 0) {
        CString text;
        GetText(GetCurSel(), text);
        if (CPropertyRow* item = m_editor->GetRow())
            item->m_valueText = text;
        if (grid->Notify(PGN_SAVED, row, m_editor, this) < 0)
            return false;
    }
    m_editor->StartEdit();
    return true;
}

void CChoisesList::CommitAndClose() {
    // With no selection the list just closes without saving, while a vetoed commit keeps it open.
    if (GetCurSel() < 0 || Commit())
        Close();
}

void CChoisesList::OnMouseMove(UINT, CPoint point) {
    bool outside = false;
    int index = ItemUnder(point, &outside);
    // Off the items, the selection is cleared only while a press that began in the list is held,
    // so releasing there saves nothing. Plain hovering keeps the last item highlighted.
    if (outside) {
        if (m_buttonDown)
            SetCurSel(-1);
    } else if (index != GetCurSel()) {
        SetCurSel(index);
    }
}

void CChoisesList::OnLButtonDown(UINT, CPoint point) {
    CRect window;
    GetWindowRect(&window);
    CPoint screen = point;
    ClientToScreen(&screen);
    // The test is made in screen coordinates against the window rectangle, so a press anywhere
    // else closes the list without saving.
    if (!window.PtInRect(screen)) {
        Close();
        return;
    }
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        // The scroll bar: a non-client click, with the capture given up around it.
        m_nonClientClick = true;
        // The capture is dropped so the list box's own scroll tracking can run. m_nonClientClick
        // keeps OnCaptureChanged from closing the list meanwhile, and the capture is taken back
        // once the scroll loop returns.
        ReleaseCapture();
        SendMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTVSCROLL), MAKELPARAM(screen.x, screen.y));
        SetCapture();
        m_nonClientClick = false;
        return;
    }
    m_buttonDown = true;
    bool outside = false;
    int index = ItemUnder(point, &outside);
    // A press below the last item leaves the selection as it was.
    if (!outside)
        SetCurSel(index);
}

void CChoisesList::OnLButtonUp(UINT, CPoint point) {
    CRect client;
    GetClientRect(&client);
    // A release commits when the press began on an item or the release is over the client area. If
    // the mouse was pressed on the arrow button and released over an item, that item is saved;
    // released elsewhere, the list stays open.
    bool pressedInside = m_buttonDown;
    m_buttonDown = false;
    if (pressedInside || client.PtInRect(point))
        CommitAndClose();
}

void CChoisesList::OnCaptureChanged(CWnd*) {
    // Any other window taking the capture, such as on a switch to another application, closes the
    // list.
    if (!m_nonClientClick)
        Close();
}

void CChoisesList::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // Enter with nothing selected does nothing and leaves the list open.
    if (key == VK_RETURN) {
        if (GetCurSel() >= 0)
            CommitAndClose();
        return;
    }
    if (key == VK_ESCAPE) {
        Close();
        return;
    }
    CListBox::OnKeyDown(key, repeat, flags);
}

void CChoisesList::OnDestroy() {
    // Setting the flag here makes a Close reached during destruction do nothing.
    m_closing = true;
    // The editor's pointer is cleared only if it still names this list. The button is then redrawn
    // unpressed if its window still exists.
    if (m_editor->GetChoicesList() == this)
        m_editor->SetChoicesList(nullptr);
    if (m_button->m_hWnd != nullptr)
        m_button->Invalidate();
    CListBox::OnDestroy();
}

void CChoisesList::PostNcDestroy() {
    // The object is deleted after the window's last message, so no code may use the list once it
    // is destroyed.
    delete this;
}
