// Small dialog routines.

#include "applet/common/dialog_helpers.h"

void CopyDlgItemText(CWnd* dialog, UINT targetId, UINT sourceId) {
    CString text;
    dialog->GetDlgItemText(static_cast<int>(sourceId), text);
    dialog->SetDlgItemText(static_cast<int>(targetId), text);
}

void DDX_ControlOnce(CDataExchange* exchange, UINT id, CWnd& control) {
    // Binds only when the object is not yet attached, and skips a dialog without the item, so the
    // routine can run on every UpdateData.
    if (control.m_hWnd == nullptr && ::GetDlgItem(exchange->m_pDlgWnd->m_hWnd, static_cast<int>(id)) != nullptr)
        DDX_Control(exchange, static_cast<int>(id), control);
}

void SelectListItem(CListCtrl* list, int index) {
    if (index >= 0) {
        list->SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else if (list->GetSelectionMark() >= 0) {
        // Each item loses both its selected and focused states.
        for (int item = 0; item < list->GetItemCount(); ++item)
            list->SetItemState(item, 0, LVIS_SELECTED | LVIS_FOCUSED);
    }
    list->SetSelectionMark(index);
}

int GetSelectedListItem(CListCtrl* list) {
    // The mark can remain on an item that was deselected later, so the item's state is checked as
    // well.
    int mark = list->GetSelectionMark();
    return mark >= 0 && (list->GetItemState(mark, LVIS_SELECTED) & LVIS_SELECTED) != 0 ? mark : -1;
}

int FindListItemByData(CListCtrl* list, LPARAM data) {
    // Searches by item data from the start of the list; the result is -1 when no item carries the
    // data.
    LVFINDINFOA find{LVFI_PARAM, nullptr, data};
    return list->FindItem(&find, -1);
}

BOOL IsItemNewlySelected(const NMLISTVIEW* change) {
    // Only a pure state change that turns the selected bit on counts. An item that stays selected
    // is ignored, and so is a change for all items (-1).
    return change->iItem != -1 && change->uChanged == LVIF_STATE &&
           (change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0;
}

void GetSizeGripRect(CWnd* window, RECT* rect) {
    CRect client;
    window->GetClientRect(&client);
    *rect = RECT{client.right - GetSystemMetrics(SM_CXVSCROLL),
                 client.bottom - GetSystemMetrics(SM_CYHSCROLL), client.right, client.bottom};
}

void DrawSizeGrip(CDC* dc) {
    // The window is found from the DC; nothing is drawn when there is none.
    CWnd* window = CWnd::FromHandle(WindowFromDC(dc->m_hDC));
    if (window == nullptr)
        return;
    RECT rect{};
    GetSizeGripRect(window, &rect);
    dc->DrawFrameControl(&rect, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

BOOL HitTestSizeGrip(CWnd* window, int screenX, int screenY) {
    RECT rect{};
    GetSizeGripRect(window, &rect);
    POINT point{screenX, screenY};
    // The point comes in screen coordinates and is tested in client coordinates.
    window->ScreenToClient(&point);
    return PtInRect(&rect, point);
}

BOOL PlaceControlAtPlaceholder(CWnd* dialog, UINT controlId, UINT insertAfterId, UINT placeholderId,
                               BOOL isDefault) {
    HWND control = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(controlId));
    HWND placeholder = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(placeholderId));
    if (control == nullptr || placeholder == nullptr)
        return FALSE;
    CRect rect;
    ::GetWindowRect(placeholder, &rect);
    dialog->ScreenToClient(&rect);
    // HWND_TOP is null, so an insert-after id that names no item also puts the control at the top.
    HWND after = insertAfterId != 0 ? ::GetDlgItem(dialog->m_hWnd, static_cast<int>(insertAfterId)) : HWND_TOP;
    ::SetWindowPos(control, after, rect.left, rect.top, rect.Width(), rect.Height(), SWP_SHOWWINDOW);
    if (isDefault) {
        // The default id, the WS_GROUP tab-order start and the default push-button look are each
        // set separately; the last message also redraws the button.
        dialog->SendMessage(DM_SETDEFID, controlId);
        ::SetWindowLongA(control, GWL_STYLE, ::GetWindowLongA(control, GWL_STYLE) | WS_GROUP);
        ::SendMessageA(control, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
    return TRUE;
}
