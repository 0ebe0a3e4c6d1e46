// The byte chooser grid: cells, selection, keys, scrolling and painting.

#include "applet/common/byte_chooser.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_DYNAMIC(CByteGrid, CWnd)

namespace {

// The whole grid is 8 × 32 = 256 pixels wide and 32 × 32 = 1024 pixels high.
constexpr int kGridWidth = CByteGrid::kColumns * CByteGrid::kCellSize;
constexpr int kGridHeight = CByteGrid::kRows * CByteGrid::kCellSize;
// A page scroll moves four cells, which is 128 pixels.
constexpr int kPageCells = 4;

} // namespace

// One colour triple for each CellState, in enum order (Normal, Selected, SelectedInactive). Each
// triple is character, code, background.
CByteGrid::CByteGrid()
    : m_gridColour(GetSysColor(COLOR_BTNSHADOW)),
      m_colours{{GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_WINDOW)},
                {GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHTTEXT),
                 GetSysColor(COLOR_ACTIVECAPTION)},
                {GetSysColor(COLOR_INACTIVECAPTIONTEXT), GetSysColor(COLOR_INACTIVECAPTIONTEXT),
                 GetSysColor(COLOR_INACTIVECAPTION)}} {}

void CByteGrid::SetCellColours(CellState state, CellColours colours) {
    m_colours[static_cast<int>(state)] = colours;
}

const CByteGrid::CellColours& CByteGrid::GetCellColours(CellState state) const {
    return m_colours[static_cast<int>(state)];
}

CRect CByteGrid::CellRect(BYTE value) const {
    // The offsets are 0 or negative, so scrolling moves cells up and left. Unscrolled, value 10 is
    // column 2, row 1, at (64, 32).
    int x = m_horizontalOffset + (value % kColumns) * kCellSize;
    int y = m_verticalOffset + (value / kColumns) * kCellSize;
    return CRect(x, y, x + kCellSize, y + kCellSize);
}

BYTE CByteGrid::ByteAt(CPoint point) const {
    int row = (point.y - m_verticalOffset) / kCellSize;
    int column = (point.x - m_horizontalOffset) / kCellSize;
    // The mask keeps points below the last row inside 0 to 255: row 32, column 0 gives 256 & 0xFF
    // = 0.
    return static_cast<BYTE>((row * kColumns + column) & 0xFF);
}

void CByteGrid::Redraw() {
    if (m_hWnd != nullptr)
        Invalidate();
}

void CByteGrid::SetSelection(BYTE value, BOOL notify) {
    // Choosing the current byte again does nothing and sends no notification.
    if (value == m_selection)
        return;
    BYTE previous = m_selection;
    m_selection = value;
    if (m_hWnd != nullptr) {
        CRect client;
        GetClientRect(&client);
        CRect cell = CellRect(value);
        int dx = 0;
        int dy = 0;
        // A cell cut off at the left or top moves so its edge lands at 0. A cell cut off at the
        // right or bottom moves back until it fits, but never past its own left or top edge. With
        // a 200-pixel client, a cell at 224 to 256 gives dx = max(-56, -224) = -56.
        if (cell.left < 0)
            dx = -cell.left;
        else if (cell.right > client.right)
            dx = std::max<int>(client.right - cell.right, -cell.left);
        if (cell.top < 0)
            dy = -cell.top;
        else if (cell.bottom > client.bottom)
            dy = std::max<int>(client.bottom - cell.bottom, -cell.top);
        if (dx != 0 || dy != 0) {
            m_horizontalOffset += dx;
            m_verticalOffset += dy;
            // UpdateScrollBars clamps the new offsets to what the bars accept.
            UpdateScrollBars();
            Invalidate();
        } else {
            // When nothing scrolls, only the old and new cells are repainted. Each is inflated by
            // a pixel to cover the grid lines they share.
            CRect old = CellRect(previous);
            old.InflateRect(1, 1);
            InvalidateRect(&old);
            cell.InflateRect(1, 1);
            InvalidateRect(&cell);
        }
    }
    // The parent is told after the repaint has been scheduled, with both the new and the old byte.
    if (notify && m_hWnd != nullptr) {
        NMBYTEGRID record{};
        record.hdr.hwndFrom = m_hWnd;
        record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        record.hdr.code = BGN_SELCHANGE;
        record.newSelection = value;
        record.oldSelection = previous;
        HWND parent = ::GetParent(m_hWnd);
        if (parent != nullptr)
            ::SendMessageA(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
    }
}

int CByteGrid::OnCreate(LPCREATESTRUCT create) {
    if (CWnd::OnCreate(create) == -1)
        return -1;
    ::SetClassLongA(m_hWnd, GCL_STYLE,
                    static_cast<LONG_PTR>(::GetClassLongA(m_hWnd, GCL_STYLE) & ~(CS_HREDRAW | CS_VREDRAW)));
    return 0;
}

void CByteGrid::UpdateScrollBars() {
    CRect client;
    GetClientRect(&client);
    // The range is the grid size minus 1 and the page is the client size. SetScrollInfo returns
    // the clamped position, which is written back as the negated offset.
    SCROLLINFO horizontal{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, kGridWidth - 1,
                          static_cast<UINT>(client.Width()), -m_horizontalOffset, 0};
    m_horizontalOffset = -::SetScrollInfo(m_hWnd, SB_HORZ, &horizontal, TRUE);
    SCROLLINFO vertical{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, kGridHeight - 1,
                        static_cast<UINT>(client.Height()), -m_verticalOffset, 0};
    m_verticalOffset = -::SetScrollInfo(m_hWnd, SB_VERT, &vertical, TRUE);
}

void CByteGrid::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    UpdateScrollBars();
}

void CByteGrid::DrawCell(CDC& dc, BYTE value) {
    // The selected cell shows the Selected colours only while the grid has the focus.
    CellState state = value != m_selection                ? CellState::Normal
                      : ::GetFocus() == m_hWnd ? CellState::Selected
                                                          : CellState::SelectedInactive;
    const CellColours& colours = m_colours[static_cast<int>(state)];
    CRect cell = CellRect(value);
    CPen pen(PS_SOLID, 0, m_gridColour);
    CBrush brush(colours.background);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    // The extra pixel makes neighbouring cells share one grid line instead of drawing two.
    dc.Rectangle(cell.left, cell.top, cell.right + 1, cell.bottom + 1);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);

    // SaveDC and RestoreDC undo the clipping and the font selections made for the text.
    int saved = dc.SaveDC();
    CRect inner = cell;
    inner.DeflateRect(2, 2);
    dc.IntersectClipRect(&inner);
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(m_characterFont != nullptr ? m_characterFont : GetStockObject(DEFAULT_GUI_FONT));
    dc.SetTextColor(colours.character);
    char character = static_cast<char>(value);
    dc.TextOut(cell.left + 2, cell.top + 2, &character, 1);
    // The code line is drawn under the character, moved down by the height the character's font
    // gives.
    int characterHeight = dc.GetTextExtent(&character, 1).cy;
    dc.SelectObject(m_codeFont != nullptr ? m_codeFont : GetStockObject(DEFAULT_GUI_FONT));
    dc.SetTextColor(colours.code);
    char code[8];
    std::snprintf(code, sizeof(code), "0x%02x", value);
    // "0x%02x" of a byte is always four characters, for example "0x0a".
    dc.TextOut(cell.left + 2, cell.top + 2 + characterHeight, code, 4);
    dc.RestoreDC(saved);
}

void CByteGrid::OnPaint() {
    CPaintDC dc(this);
    for (int value = 0; value < 256; ++value)
        DrawCell(dc, static_cast<BYTE>(value));
}

// The background is not erased, because OnPaint paints every cell.
BOOL CByteGrid::OnEraseBkgnd(CDC*) {
    return TRUE;
}

UINT CByteGrid::OnGetDlgCode() {
    // Asking for arrows and characters keeps the dialog from using them for navigation and lets
    // typed characters reach OnChar.
    return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void CByteGrid::OnLButtonDown(UINT, CPoint point) {
    SetFocus();
    SetSelection(ByteAt(point), TRUE);
}

void CByteGrid::OnLButtonDblClk(UINT, CPoint) {
    SetFocus();
    // A double click does not change the selection, because its first click already did. It only
    // sends NM_DBLCLK to the parent.
    NMHDR header{m_hWnd, static_cast<UINT_PTR>(GetDlgCtrlID()), NM_DBLCLK};
    HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr)
        ::SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CByteGrid::OnSetFocus(CWnd*) {
    // The selected cell's colours depend on the focus, so it is repainted when the focus arrives
    // or leaves.
    CRect cell = CellRect(m_selection);
    cell.InflateRect(1, 1);
    InvalidateRect(&cell);
}

void CByteGrid::OnKillFocus(CWnd*) {
    CRect cell = CellRect(m_selection);
    cell.InflateRect(1, 1);
    InvalidateRect(&cell);
    HWND parent = ::GetParent(m_hWnd);
    // The loss of focus is reported to the parent the way an edit control reports it, as
    // WM_COMMAND with EN_KILLFOCUS.
    if (parent != nullptr)
        ::SendMessageA(parent, WM_COMMAND, MAKEWPARAM(static_cast<DWORD>(GetDlgCtrlID()), EN_KILLFOCUS),
                       reinterpret_cast<LPARAM>(m_hWnd));
}

void CByteGrid::OnKeyDown(UINT key, UINT, UINT) {
    int value = m_selection;
    // The arrows stop at the grid's edges: Right on 7 stays on 7, and Down on 250 stays on 250.
    switch (key) {
    case VK_LEFT:
        if (value % kColumns != 0)
            --value;
        break;
    case VK_RIGHT:
        if (value % kColumns != kColumns - 1)
            ++value;
        break;
    case VK_UP:
        if (value >= kColumns)
            value -= kColumns;
        break;
    case VK_DOWN:
        if (value < 256 - kColumns)
            value += kColumns;
        break;
    default:
        return;
    }
    SetSelection(static_cast<BYTE>(value), TRUE);
}

void CByteGrid::OnChar(UINT character, UINT, UINT) {
    // A typed character selects its own byte, so 'A' selects 0x41.
    if (character < 256)
        SetSelection(static_cast<BYTE>(character), TRUE);
}

void CByteGrid::Scroll(int bar, UINT code, UINT position) {
    SCROLLINFO info{};
    // The target may fall outside the range. SetScrollPos clamps it, and GetScrollPos reads back
    // the position the bar kept.
    GetScrollInfo(bar, &info, SIF_ALL);
    int target = info.nPos;
    switch (code) {
    case SB_LINEUP:
        target -= kCellSize;
        break;
    case SB_LINEDOWN:
        target += kCellSize;
        break;
    case SB_PAGEUP:
        target -= kPageCells * kCellSize;
        break;
    case SB_PAGEDOWN:
        target += kPageCells * kCellSize;
        break;
    case SB_TOP:
        target = info.nMin;
        break;
    case SB_BOTTOM:
        target = info.nMax;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        target = static_cast<int>(position);
        break;
    default:
        return;
    }
    SetScrollPos(bar, target);
    int applied = GetScrollPos(bar);
    if (bar == SB_HORZ)
        m_horizontalOffset = -applied;
    else
        m_verticalOffset = -applied;
    Invalidate();
}

void CByteGrid::OnHScroll(UINT code, UINT position, CWnd*) {
    Scroll(SB_HORZ, code, position);
}

void CByteGrid::OnVScroll(UINT code, UINT position, CWnd*) {
    Scroll(SB_VERT, code, position);
}

BOOL CByteGrid::OnMouseWheel(UINT, short delta, CPoint) {
    // Each whole WHEEL_DELTA scrolls one 32-pixel line. A delta of 240 scrolls two lines up, and
    // anything under 120 scrolls nothing.
    for (int lines = std::abs(delta) / WHEEL_DELTA; lines > 0; --lines)
        Scroll(SB_VERT, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return TRUE;
}
