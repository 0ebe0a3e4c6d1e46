// The list view with rows that can be dragged.

#include "applet/common/drag_list.h"

IMPLEMENT_DYNAMIC(CDragListCtrl, CListCtrl)

namespace {

// Holds a row's image, its selected and focused state, its parameter, and each moved column's
// text, so the row can be rewritten at another index.
struct SavedRow {
    LVITEMA item{};
    std::vector<CString> texts;
};

// Columns 0 to columns - 1 are read. With no SetColumnCount call the count is 0, and only the item
// part would be saved.
SavedRow ReadRow(CListCtrl& list, int row, int columns) {
    SavedRow saved;
    saved.item.mask = LVIF_IMAGE | LVIF_STATE | LVIF_PARAM;
    saved.item.iItem = row;
    saved.item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    list.GetItem(&saved.item);
    for (int column = 0; column < columns; ++column)
        saved.texts.push_back(list.GetItemText(row, column));
    return saved;
}

// Writes the item part at the new row, then the saved texts column by column.
void WriteRow(CListCtrl& list, int row, SavedRow& saved) {
    saved.item.iItem = row;
    saved.item.iSubItem = 0;
    list.SetItem(&saved.item);
    for (size_t column = 0; column < saved.texts.size(); ++column)
        list.SetItemText(row, static_cast<int>(column), saved.texts[column]);
}

} // namespace

void CDragListCtrl::SetColumnCount(int count) {
    m_enabled = true;
    m_columnCount = count;
}

// Acts only after SetColumnCount. The dragged row becomes selected, focused and the selection
// mark, and OnMouseMove reads the mark as the row's current index. Capture keeps mouse messages
// coming even when the cursor leaves the list.
BOOL CDragListCtrl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT*) {
    if (message != WM_NOTIFY || !m_enabled)
        return FALSE;
    auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
    if (change->hdr.code != LVN_BEGINDRAG)
        return FALSE;
    SetSelectionMark(change->iItem);
    SetItemState(change->iItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
    m_dragging = true;
    SetFocus();
    SetCapture();
    return TRUE;
}

void CDragListCtrl::MoveRow(int from, int to) {
    // Each row between from and to shifts one step toward from, and the saved row lands at to.
    // Example from 1 to 4: rows 2, 3, 4 move up to 1, 2, 3, and the old row 1 goes to 4.
    SavedRow moving = ReadRow(*this, from, m_columnCount);
    int step = from > to ? -1 : 1;
    for (int row = from; row != to; row += step) {
        SavedRow next = ReadRow(*this, row + step, m_columnCount);
        WriteRow(*this, row, next);
    }
    WriteRow(*this, to, moving);
    // The mark follows the row, so the next mouse move measures from its new index.
    SetSelectionMark(to);
    NMDRAGLIST record{};
    record.hdr = NMHDR{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), DLN_ROWMOVED};
    record.newIndex = to;
    record.oldIndex = from;
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::SendMessageA(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CDragListCtrl::OnMouseMove(UINT flags, CPoint point) {
    if (!m_dragging) {
        CListCtrl::OnMouseMove(flags, point);
        return;
    }
    UINT where = 0;
    // Testing at x 0 means only the cursor's height picks the row.
    int row = HitTest(CPoint(0, point.y), &where);
    // Above the list clamps to the first row and below to the last. An empty list gives -1, which
    // the check below rejects. Other misses leave the row where it is.
    if (row < 0) {
        if ((where & LVHT_ABOVE) != 0)
            row = 0;
        else if ((where & LVHT_BELOW) != 0)
            row = GetItemCount() - 1;
        else
            return;
    }
    int mark = GetSelectionMark();
    if (row >= 0 && mark >= 0 && row != mark)
        MoveRow(mark, row);
}

void CDragListCtrl::OnLButtonUp(UINT flags, CPoint point) {
    if (!m_dragging) {
        CListCtrl::OnLButtonUp(flags, point);
        return;
    }
    m_dragging = false;
    ReleaseCapture();
}

// Losing capture in any other way also ends the drag, so later mouse moves stop moving rows.
void CDragListCtrl::OnCaptureChanged(CWnd* window) {
    m_dragging = false;
    CListCtrl::OnCaptureChanged(window);
}
