// CPropertyCtrl: rows, selection, scrolling, the column boundary, painting and the keys and
// mouse of the grid.

#include "applet/common/property_grid.h"

#include "applet/common/inplace_editors.h"
#include "applet/common/property_buddies.h"
#include "platform/ui/window_description.h"

#include <algorithm>

// Implements the grid window, which keeps an ordered vector of row pointers, the current row and
// the top visible row, and maps them to pixels through the fixed row height and the name-column
// width. Selecting a row first ends the current edit. It then takes an editor from a cache keyed
// by runtime class, creating the editor on first use, and begins editing there. Every outcome
// reaches the parent through Notify. A left press either starts a column-boundary drag, which
// paints rows through an off-screen one-row bitmap, or starts a capture-held selection drag;
// EndMouseActions ends both.
IMPLEMENT_DYNAMIC(CPropertyCtrlChildWnd, CWnd)
IMPLEMENT_DYNAMIC(CPropertyCtrl, CWnd)

namespace {

// Cached editors and buddies take their child ids from this range; GetEditor uses the first id
// that no child of the grid holds yet.
constexpr UINT kFirstEditorId = 0xE90A;
constexpr UINT kLastEditorId = 0xE9FE;
// Half-width in pixels of the zone around the column boundary where a press starts a drag: with a
// name width of 150, x from 149 to 152 qualifies.
constexpr int kBoundaryBand = 2;

// What the grid shows, for whoever reads the screen (window dumps, transcripts): the number
// of rows, then each row with its name, value and marks.
void DescribeRows(const CPropertyCtrl& grid, vsp::ui::WindowDescription& description) {
    description.words.push_back("rows: " + std::to_string(grid.GetRowCount()));
    for (int i = 0; i < grid.GetRowCount(); ++i) {
        const CPropertyRow& row = *grid.GetRow(i);
        std::string item =
            "row " + std::to_string(i) + (row.m_kind == PRK_SECTION ? " section " : " ");
        item += "\"" + row.m_name.Str() + "\"";
        if (row.m_kind != PRK_SECTION)
            item += " = \"" + row.m_valueText.Str() + "\"";
        if ((row.m_state & PRS_READONLY) != 0)
            item += " read-only";
        if (i == grid.GetCurrentRow())
            item += grid.GetCurrentEditor() != nullptr ? " current editing" : " current";
        description.items.push_back(std::move(item));
        // A row is clicked on its value, where its editor opens.
        RECT value{};
        // The spot is the PGR_VALUE rectangle, so it starts two pixels right of the boundary and
        // is inset one pixel at the top and bottom.
        grid.GetRowRect(i, &value, PGR_VALUE);
        description.spots.push_back({row.m_name.Str(), value});
    }
}

} // namespace

CPropertyCtrl::CPropertyCtrl() {
    // The paint resources carry their own copy of the name width for CPropertyRow::Draw, so every
    // change to m_nameWidth must update m_paint.nameWidth too, as SetNameWidth does.
    m_paint.nameWidth = m_nameWidth;
}

CPropertyCtrl::~CPropertyCtrl() {
    // RemoveAll deletes only the rows the grid created (m_owned) and destroys the cached editor
    // windows while the memory DC still exists.
    RemoveAll();
    if (m_memoryDC.m_hDC != nullptr)
        m_memoryDC.DeleteDC();
}

BOOL CPropertyCtrl::PreCreateWindow(CREATESTRUCTA& create) {
    // WS_CLIPCHILDREN keeps the grid's painting off the editor and buddy windows laid over it, and
    // CS_DBLCLKS is what lets the double-click handlers receive messages.
    create.style |= WS_CLIPCHILDREN | WS_VSCROLL;
    create.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorA(nullptr, IDC_ARROW));
    return TRUE;
}

int CPropertyCtrl::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    CClientDC dc(this);
    // The memory DC is made once here; it holds a bitmap only during a column drag.
    m_memoryDC.CreateCompatibleDC(&dc);
    vsp::ui::SetWindowDescriber(m_hWnd, [this](vsp::ui::WindowDescription& description) {
        DescribeRows(*this, description);
    });
    return 0;
}

CPropertyRow* CPropertyCtrl::GetRow(int row) const {
    // Out-of-range indexes, including -1 for no selection, yield null, which Notify passes on as
    // rowItem.
    return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

int CPropertyCtrl::GetPageSize() const {
    CRect client;
    GetClientRect(&client);
    // Integer division counts only whole rows: a client 100 pixels high with 18-pixel rows gives
    // 5.
    return client.Height() / m_rowHeight;
}

int CPropertyCtrl::InsertRow(int index, CPropertyRow* row) {
    // Any index outside 0..count, such as -1, appends the row at the end.
    if (index < 0 || index > GetRowCount())
        index = GetRowCount();
    m_rows.insert(m_rows.begin() + index, row);
    // A current row at or after the insertion point moves down by one, so the selection stays on
    // the same row object.
    if (m_currentRow >= index)
        ++m_currentRow;
    // When UpdateScrollBar reports a change, it has already invalidated the whole client;
    // otherwise only the new row and everything below it is repainted, because those rows shifted.
    if (m_hWnd != nullptr && !UpdateScrollBar()) {
        CRect area;
        GetRowRect(index, &area, PGR_TOBOTTOM);
        InvalidateRect(&area);
    }
    return index;
}

int CPropertyCtrl::InsertItem(int index, LPCSTR name, LPCSTR valueText, void* userData,
                              const CRuntimeClass* editorClass, DWORD buddyFlags) {
    auto* row = new CPropertyRow(name, valueText);
    row->m_userData = userData;
    row->m_editorClass = editorClass;
    row->m_buddyFlags = buddyFlags;
    // Marked as owned so that RemoveAll deletes it; rows handed straight to InsertRow keep
    // whatever m_owned they bring.
    row->m_owned = TRUE;
    return InsertRow(index, row);
}

int CPropertyCtrl::InsertSection(int index, LPCSTR name, void* userData) {
    auto* row = new CPropertySectionRow(name, userData);
    row->m_owned = TRUE;
    return InsertRow(index, row);
}

void CPropertyCtrl::RemoveAll() {
    for (CPropertyRow* row : m_rows)
        if (row->m_owned)
            delete row;
    m_rows.clear();
    // The editor pointer is dropped without EndEdit, so clearing the grid sends no save
    // notifications.
    m_currentEditor = nullptr;
    for (auto& [runtimeClass, window] : m_editors)
        if (window->m_hWnd != nullptr)
            window->DestroyWindow();
    m_editors.clear();
    m_currentRow = -1;
    m_topRow = 0;
    if (m_hWnd != nullptr) {
        UpdateScrollBar();
        Invalidate();
    }
}

BOOL CPropertyCtrl::SelectRow(int row) {
    // Any out-of-range index means deselect, which still has to end the current edit.
    if (row < 0 || row >= GetRowCount())
        row = -1;
    if (row == m_currentRow)
        return TRUE;
    // If the editor refuses to end, the old row and editor stay current and FALSE tells the caller
    // that the selection did not move.
    if (!EndEditing())
        return FALSE;
    m_currentRow = row;
    if (row == -1)
        return TRUE;
    InvalidateRow(row);
    CPropertyRow* item = m_rows[static_cast<size_t>(row)];
    // Read-only rows and rows without an editor class become current but are not edited.
    if ((item->m_state & PRS_READONLY) != 0 || item->m_editorClass == nullptr)
        return TRUE;
    // One window serves every row whose editor class matches, and BeginEdit moves it onto this
    // row.
    auto* editor = dynamic_cast<CInPlaceCtrl*>(GetEditor(item->m_editorClass));
    if (editor == nullptr)
        return TRUE;
    // A refused editor stays hidden but is still the current one.
    editor->BeginEdit(row);
    m_currentEditor = editor;
    return TRUE;
}

BOOL CPropertyCtrl::EndEditing() {
    if (m_currentRow < 0)
        return TRUE;
    // A refusal here keeps both the row and the editor current.
    if (m_currentEditor != nullptr && !m_currentEditor->EndEdit(TRUE))
        return FALSE;
    int previous = m_currentRow;
    // The editor is forgotten before the grid takes the focus, so that the focus does not go
    // back to the hidden editor.
    m_currentEditor = nullptr;
    m_currentRow = -1;
    SetFocus();
    // The previous row is repainted without its selected look.
    InvalidateRow(previous);
    return TRUE;
}

BOOL CPropertyCtrl::CommitEdit() {
    // With no editor there is nothing to commit, and that counts as success.
    return m_currentEditor != nullptr ? m_currentEditor->CommitText() : TRUE;
}

void CPropertyCtrl::SetNameWidth(int width) {
    width = std::max(width, kMinimumNameWidth);
    if (width == m_nameWidth)
        return;
    CRect client;
    GetClientRect(&client);
    // Only the area right of the smaller of the old and new widths changes: going from 150 to 120
    // repaints from x = 120.
    client.left = std::min(width, m_nameWidth);
    InvalidateRect(&client);
    m_nameWidth = width;
    m_paint.nameWidth = width;
    // The editor lies over the value column, so it must follow the boundary.
    if (m_currentEditor != nullptr)
        m_currentEditor->Reposition();
}

void CPropertyCtrl::InvalidateRow(int row) {
    if (m_hWnd == nullptr)
        return;
    CRect rect;
    // PGR_CLIPOUTSIDE gives an empty rectangle for a row scrolled out of view, and that skips the
    // invalidation.
    GetRowRect(row, &rect, PGR_CLIPOUTSIDE | PGR_CLIPTOCLIENT);
    if (!rect.IsRectEmpty())
        InvalidateRect(&rect);
}

void CPropertyCtrl::GetRowRect(int row, RECT* rect, UINT flags) const {
    CRect client;
    if (m_hWnd != nullptr)
        GetClientRect(&client);
    // -1 stands for the last row.
    if (row == -1)
        row = GetRowCount() - 1;
    // Rows above the top row get negative y: with m_topRow 3 and 18-pixel rows, row 5 spans y 36
    // to 54.
    int top = (row - m_topRow) * m_rowHeight;
    int bottom = top + m_rowHeight;
    int left = 0;
    int right = client.right;
    if ((flags & PGR_NAME) != 0) {
        // The name part stops one pixel short of the boundary, and the value part starts at
        // nameWidth + 2, past the two boundary lines that Draw paints at nameWidth and nameWidth +
        // 1.
        right = m_nameWidth - 1;
    } else if ((flags & PGR_VALUE) != 0) {
        left = m_nameWidth + 2;
    }
    if ((flags & PGR_TOBOTTOM) != 0)
        bottom = client.bottom;
    // PGR_VALUE also implies the one-pixel inset, which keeps editors off the row separator lines.
    if ((flags & (PGR_VALUE | PGR_INNER)) != 0) {
        top += 1;
        bottom -= 1;
    }
    if ((flags & PGR_CLIPOUTSIDE) != 0 && (bottom <= 0 || top >= client.bottom)) {
        *rect = RECT{};
        return;
    }
    if ((flags & PGR_CLIPTOCLIENT) != 0) {
        top = std::max(top, 0);
        bottom = std::min<int>(bottom, client.bottom);
    }
    *rect = RECT{left, top, right, bottom};
}

int CPropertyCtrl::RowFromPoint(POINT point) const {
    if (point.y < 0)
        return -1;
    // For example, y = 40 with 18-pixel rows and top row 3 gives 2 + 3 = row 5; points below the
    // last row give -1.
    int row = point.y / m_rowHeight + m_topRow;
    return row < GetRowCount() ? row : -1;
}

CPropertyCtrlChildWnd* CPropertyCtrl::GetEditor(const CRuntimeClass* editorClass) {
    if (editorClass == nullptr)
        return nullptr;
    auto found = m_editors.find(editorClass);
    if (found != m_editors.end())
        return found->second.get();
    // The unique_ptr deletes a created object that turns out not to be a grid child window.
    std::unique_ptr<CObject> object(editorClass->CreateObject());
    auto* window = dynamic_cast<CPropertyCtrlChildWnd*>(object.get());
    if (window == nullptr)
        return nullptr;
    object.release();
    std::unique_ptr<CPropertyCtrlChildWnd> editor(window);
    // If every id in the range is taken, the editor is created with -1 converted to UINT.
    UINT id = static_cast<UINT>(-1);
    for (UINT candidate = kFirstEditorId; candidate <= kLastEditorId; ++candidate) {
        if (::GetDlgItem(m_hWnd, static_cast<int>(candidate)) == nullptr) {
            id = candidate;
            break;
        }
    }
    editor->Create(this, id);
    CPropertyCtrlChildWnd* raw = editor.get();
    // From here the map owns the window, and RemoveAll destroys and frees it.
    m_editors.emplace(editorClass, std::move(editor));
    return raw;
}

LRESULT CPropertyCtrl::Notify(int code, int row, CInPlaceCtrl* editor, void* param) {
    // The record lives on the stack, so it is valid only during the synchronous SendMessage.
    NMPROPERTYITEM record{};
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    record.hdr.code = static_cast<UINT>(code);
    record.row = row;
    record.rowItem = GetRow(row);
    record.editor = editor;
    record.param = param;
    HWND parent = ::GetParent(m_hWnd);
    // Without a parent, every notification answers 0, which each PGN code treats as its default.
    if (parent == nullptr)
        return 0;
    return ::SendMessageA(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CPropertyCtrl::EnsureVisible(int row) {
    // The page is at least 1, so a client smaller than one row still brings the row to the top.
    int page = std::max(GetPageSize(), 1);
    // With top 10 and a page of 5, row 17 scrolls to top 13, which makes it the last visible row.
    if (row < m_topRow)
        ScrollTo(row);
    else if (row > m_topRow + page - 1)
        ScrollTo(row + 1 - page);
}

void CPropertyCtrl::ScrollTo(int top) {
    // The highest top keeps the last page full: 30 rows with a page of 8 allow a top of at most
    // 22.
    int highest = std::max(GetRowCount() - GetPageSize(), 0);
    top = std::clamp(top, 0, highest);
    if (top == m_topRow)
        return;
    m_topRow = top;
    Invalidate();
    // The editor sits at its row's pixel position, which has just moved.
    if (m_currentEditor != nullptr)
        m_currentEditor->Reposition();
    SetScrollPos(SB_VERT, top);
}

BOOL CPropertyCtrl::UpdateScrollBar() {
    SCROLLINFO info{};
    // Only the old position is read back; the range and page are rebuilt from the row count.
    GetScrollInfo(SB_VERT, &info, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL);
    int page = GetPageSize();
    int count = GetRowCount();
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = count - 1;
    info.nPage = static_cast<UINT>(std::max(page, 0));
    // The position is clamped the same way as in ScrollTo, so shrinking or resizing cannot leave
    // blank space at the bottom: 10 rows with a page of 8 allow at most 2.
    info.nPos = std::clamp(info.nPos, 0, std::max(count - page, 0));
    SetScrollInfo(SB_VERT, &info, TRUE);
    bool more = count > page;
    // TRUE only when the top row or the need to scroll changed, in which case the whole client has
    // been invalidated; InsertRow relies on this.
    bool changed = info.nPos != m_topRow || more != m_moreRowsThanPage;
    m_topRow = info.nPos;
    m_moreRowsThanPage = more;
    if (changed)
        Invalidate();
    return changed ? TRUE : FALSE;
}

void CPropertyCtrl::DrawRow(CDC& dc, int row, const CRect& rect) {
    m_rows[static_cast<size_t>(row)]->Draw(dc.m_hDC, rect.left, rect.top, rect.right, rect.bottom,
                                           m_paint, row == m_currentRow);
}

void CPropertyCtrl::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    CRect update = dc.m_ps.rcPaint;
    HGDIOBJ oldFont = dc.SelectObject(m_paint.font);
    HGDIOBJ oldBrush = dc.SelectObject(m_paint.faceBrush);
    // The pen is only saved and restored, because Line restores its own pen after each stroke.
    HGDIOBJ oldPen = ::GetCurrentObject(dc.m_hDC, OBJ_PEN);
    dc.SetBkMode(TRANSPARENT);
    dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
    // During a column drag, each row is drawn into the one-row bitmap and copied in a single blit,
    // so rows do not flicker while the boundary moves.
    if (m_paintThroughMemory) {
        m_memoryDC.SelectObject(m_paint.font);
        m_memoryDC.SetBkMode(TRANSPARENT);
        m_memoryDC.SetBkColor(GetSysColor(COLOR_BTNFACE));
    }
    // The first row touching the update area: update.top 40 with top row 3 gives row 5, drawn at y
    // 36.
    int row = update.top / m_rowHeight + m_topRow;
    int y = (row - m_topRow) * m_rowHeight;
    for (; row < GetRowCount() && y < update.bottom; ++row, y += m_rowHeight) {
        CRect rect(0, y, client.right, y + m_rowHeight);
        if (m_paintThroughMemory) {
            CRect memoryRect(0, 0, client.right, m_rowHeight);
            DrawRow(m_memoryDC, row, memoryRect);
            dc.BitBlt(0, y, client.right, m_rowHeight, &m_memoryDC, 0, 0, SRCCOPY);
        } else {
            DrawRow(dc, row, rect);
        }
    }
    // The face brush fills the area below the last row, because OnEraseBkgnd erases nothing.
    if (y < client.bottom) {
        CRect rest(0, y, client.right, client.bottom);
        ::FillRect(dc.m_hDC, &rest, m_paint.faceBrush);
    }
    dc.SelectObject(oldFont);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

BOOL CPropertyCtrl::OnEraseBkgnd(CDC*) {
    return TRUE; // painting covers the whole client area
}

bool CPropertyCtrl::InBoundaryBand(int x) const {
    return x > m_nameWidth - kBoundaryBand && x <= m_nameWidth + kBoundaryBand;
}

void CPropertyCtrl::OnLButtonDown(UINT, CPoint point) {
    if (InBoundaryBand(point.x)) {
        // The offset keeps the boundary at a fixed distance from the cursor: a press at 151 with
        // width 150 stores -1, so moving to 201 sets the width to 200.
        m_dragOffset = m_nameWidth - point.x;
        CRect client;
        GetClientRect(&client);
        CClientDC dc(this);
        m_rowBitmap.CreateCompatibleBitmap(&dc, client.Width(), m_rowHeight);
        m_previousBitmap = m_memoryDC.SelectObject(&m_rowBitmap);
        m_paintThroughMemory = true;
        m_columnDrag = true;
        SetCapture();
        return;
    }
    // Capture starts only if the selection could move; a press below the last row gives -1, which
    // deselects.
    if (SelectRow(RowFromPoint(point))) {
        m_mouseSelect = true;
        SetFocus();
        SetCapture();
    }
}

void CPropertyCtrl::OnMouseMove(UINT flags, CPoint point) {
    if (m_columnDrag) {
        SetNameWidth(m_dragOffset + point.x);
        return;
    }
    if (m_mouseSelect) {
        // Dragging with the button down moves the selection, and every row change ends the
        // previous edit.
        SelectRow(RowFromPoint(point));
        return;
    }
    CWnd::OnMouseMove(flags, point);
}

void CPropertyCtrl::EndMouseActions() {
    // The two modes are checked separately, and each releases its own capture and state.
    if (m_columnDrag) {
        m_memoryDC.SelectObject(m_previousBitmap);
        m_rowBitmap.DeleteObject();
        m_previousBitmap = nullptr;
        m_paintThroughMemory = false;
        m_columnDrag = false;
        ReleaseCapture();
    }
    if (m_mouseSelect) {
        m_mouseSelect = false;
        ReleaseCapture();
        // The editor gets the focus only on release, and OnSetFocus holds it back while
        // m_mouseSelect is set, so a drag is not cut short.
        if (m_currentEditor != nullptr && m_currentEditor->m_hWnd != nullptr)
            m_currentEditor->SetFocus();
    }
}

void CPropertyCtrl::OnLButtonUp(UINT, CPoint) {
    EndMouseActions();
}

void CPropertyCtrl::OnKillFocus(CWnd* next) {
    CWnd::OnKillFocus(next);
    // Losing the focus ends any drag, so the capture and the drag bitmap are released.
    EndMouseActions();
}

void CPropertyCtrl::OnSetFocus(CWnd* previous) {
    CWnd::OnSetFocus(previous);
    if (!m_mouseSelect && m_currentEditor != nullptr && m_currentEditor->m_hWnd != nullptr &&
        m_currentEditor->IsWindowVisible())
        m_currentEditor->SetFocus();
}

BOOL CPropertyCtrl::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    POINT point{};
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    if (hitTest == HTCLIENT && InBoundaryBand(point.x)) {
        ::SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
        return TRUE;
    }
    return CWnd::OnSetCursor(window, hitTest, message);
}

void CPropertyCtrl::OnRButtonDown(UINT flags, CPoint point) {
    CWnd::OnRButtonDown(flags, point);
    Notify(PGN_RCLICK, RowFromPoint(point), nullptr, nullptr);
}

void CPropertyCtrl::OnLButtonDblClk(UINT flags, CPoint point) {
    CWnd::OnLButtonDblClk(flags, point);
    Notify(PGN_DBLCLK, RowFromPoint(point), nullptr, nullptr);
}

void CPropertyCtrl::OnRButtonDblClk(UINT flags, CPoint point) {
    CWnd::OnRButtonDblClk(flags, point);
    Notify(PGN_RDBLCLK, RowFromPoint(point), nullptr, nullptr);
}

void CPropertyCtrl::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
    if (scrollBar != nullptr)
        return; // a spin beside an editor, not the grid's own bar
    int page = GetPageSize();
    int top = m_topRow;
    switch (code) {
    case SB_LINEUP:
        top -= 1;
        break;
    case SB_LINEDOWN:
        top += 1;
        break;
    case SB_PAGEUP:
        top -= page;
        break;
    case SB_PAGEDOWN:
        top += page;
        break;
    case SB_TOP:
        top = 0;
        break;
    case SB_BOTTOM:
        // SB_BOTTOM asks for the last row, and ScrollTo clamps that to count minus page.
        top = GetRowCount() - 1;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        top = static_cast<int>(position);
        break;
    default:
        break;
    }
    ScrollTo(top);
}

BOOL CPropertyCtrl::OnMouseWheel(UINT, short delta, CPoint) {
    // Each whole WHEEL_DELTA (120) scrolls one row: +240 moves two rows up, and a delta under 120
    // does nothing.
    for (int lines = std::abs(delta) / WHEEL_DELTA; lines > 0; --lines)
        ScrollTo(m_topRow + (delta > 0 ? -1 : 1));
    return TRUE;
}

void CPropertyCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    UpdateScrollBar();
    if (m_currentEditor != nullptr)
        m_currentEditor->Reposition();
}

void CPropertyCtrl::MoveSelection(int steps, bool down) {
    int count = GetRowCount();
    int target;
    if (down) {
        // With no selection, moving down starts at row 0 and moving up at the last row; steps stop
        // at either end.
        target = m_currentRow < 0 ? 0 : std::min(m_currentRow + steps, count - 1);
        // Keys never land on a section if they can avoid it: they go one row further, or one row
        // back when the section is last.
        if (m_rows[static_cast<size_t>(target)]->m_kind == PRK_SECTION) {
            if (target + 1 < count)
                target += 1;
            else if (target > 0)
                target -= 1;
        }
    } else {
        target = m_currentRow < 0 ? count - 1 : std::max(m_currentRow - steps, 0);
        if (m_rows[static_cast<size_t>(target)]->m_kind == PRK_SECTION) {
            if (target > 0)
                target -= 1;
            else if (target + 1 < count)
                target += 1;
        }
    }
    // Scrolling comes first, so the editor opens at its row's visible position.
    EnsureVisible(target);
    SelectRow(target);
    if (m_currentEditor != nullptr && m_currentEditor->m_hWnd != nullptr &&
        m_currentEditor->IsWindowVisible())
        m_currentEditor->SetFocus();
}

BOOL CPropertyCtrl::PreTranslateMessage(MSG* message) {
    if (message->message != WM_KEYDOWN)
        return CWnd::PreTranslateMessage(message);
    const bool control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    switch (message->wParam) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
        // In an empty grid, the key is not consumed.
        if (GetRowCount() == 0)
            return FALSE;
        // Up and Down move one row; Page Up and Page Down move a page.
        MoveSelection(message->wParam == VK_UP || message->wParam == VK_DOWN
                          ? 1
                          : std::max(GetPageSize(), 1),
                      message->wParam == VK_DOWN || message->wParam == VK_NEXT);
        return TRUE;
    case VK_SPACE:
        if (control && m_currentEditor != nullptr) {
            // Ctrl+Space presses the choices button through a posted message, or else posts the
            // "..." button's BN_CLICKED to the grid, as a click would.
            if (CBuddyWnd* choices = m_currentEditor->FindBuddy(RUNTIME_CLASS(CChoisesButton))) {
                choices->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
                return TRUE;
            }
            if (CBuddyWnd* more = m_currentEditor->FindBuddy(RUNTIME_CLASS(CMoreButton))) {
                PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(more->GetDlgCtrlID()), BN_CLICKED),
                            reinterpret_cast<LPARAM>(more->m_hWnd));
                return TRUE;
            }
        }
        break;
    default:
        break;
    }
    return CWnd::PreTranslateMessage(message);
}
