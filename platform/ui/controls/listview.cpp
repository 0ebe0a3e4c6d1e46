// The list view in report mode: columns under a header, rows of texts with state and data,
// selection with LVN_ITEMCHANGING / LVN_ITEMCHANGED, clicks, drags, keys and custom drawing.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/controls/row_scrolling.h"

#include <algorithm>
#include <strings.h>
#include <utility>
#include <vector>

namespace vsp::ui {

namespace {

// Implements a report-style list view control whose whole model lives in a ListViewState attached
// to the window: ordered columns, rows holding one text per column plus state bits, a parameter
// and an image index, and scroll, drag and style fields. Incoming messages go through five handler
// groups (items, placement and selection, columns, mouse, view) that ListViewProcedure passes to
// ControlProcedure, together with Paint. Every state change made from a message goes through
// ChangeState, which asks the parent with LVN_ITEMCHANGING and reports with LVN_ITEMCHANGED. Mouse
// presses arm a pending drag that later mouse messages turn into a click or LVN_BEGINDRAG, and
// painting asks the parent through NM_CUSTOMDRAW at control, row and cell level.
constexpr int kRowPadding = 4;
constexpr int kHeaderPadding = 4;
constexpr int kDragDistance = 4;
// Window style bit that, when set, makes HeaderHeight return 0, so no header is drawn and rows
// start at the top of the client area.
constexpr DWORD kNoColumnHeader = 0x4000;

struct Column {
    std::string text;
    // Default pixel width for a column inserted without LVCF_WIDTH.
    int width = 50;
    int format = LVCFMT_LEFT;
};

struct Row {
    // Holds one text per column, but it may be shorter than the column count; TextOfCell grows it
    // on demand, and Paint treats missing entries as empty.
    std::vector<std::string> texts;
    UINT state = 0;
    LPARAM param = 0;
    int image = 0;
};

// Per-window model shared by every handler below; row indexes in top, selectionMark and dragItem
// refer to positions in rows.
struct ListViewState : ControlState {
    std::vector<Column> columns;
    std::vector<Row> rows;
    // Index of the last row selected by the user or set with LVM_SETSELECTIONMARK; -1 means none,
    // and row inserts and deletes shift it.
    int selectionMark = -1;
    // Index of the first visible row; HitTest, RowRect and Paint all measure rows from it.
    int top = 0;
    DWORD extendedStyle = 0;
    HIMAGELIST images[2] = {}; // LVSIL_NORMAL, LVSIL_SMALL; the owner keeps them alive
    HFONT font = nullptr;
    // Pixel height of one row and of the header text line; WM_SETFONT recomputes it from the
    // font's character cell plus kRowPadding.
    int rowHeight = 17;
    // Set by a left press on an item and cleared by the button release, a large enough move or a
    // capture change; dragItem and dragStart are only meaningful while it is set.
    bool pendingDrag = false;
    int dragItem = -1;
    POINT dragStart{};
};

int HeaderHeight(HWND window, const ListViewState& state) {
    return (StyleOf(window) & kNoColumnHeader) != 0 ? 0 : state.rowHeight + kHeaderPadding;
}

// Counts whole rows that fit below the header, never fewer than 1. Example: client bottom 100,
// header 21, rowHeight 17 gives (100 - 21) / 17 = 4.
int RowsPerPage(HWND window, const ListViewState& state) {
    RECT client{};
    GetClientRect(window, &client);
    return std::max(1, static_cast<int>(client.bottom - HeaderHeight(window, state)) /
                           state.rowHeight);
}

int TotalWidth(const ListViewState& state) {
    int width = 0;
    for (const Column& column : state.columns)
        width += column.width;
    return width;
}

bool Valid(const ListViewState& state, int index) {
    return index >= 0 && index < static_cast<int>(state.rows.size());
}

// Returns a writable cell, growing the row's texts with empty strings first, so even read paths
// such as GetItem, FindItem and SetColumnWidth can lengthen a row.
std::string& TextOfCell(Row& row, int subItem) {
    if (static_cast<int>(row.texts.size()) <= subItem)
        row.texts.resize(static_cast<size_t>(subItem) + 1);
    return row.texts[static_cast<size_t>(subItem)];
}

int RowCount(const ListViewState& state) {
    return static_cast<int>(state.rows.size());
}

void UpdateScrollBar(HWND window, ListViewState& state) {
    // The helper returns a possibly adjusted top, which is stored back so the first visible row
    // stays consistent after the row count or page size changes.
    state.top = UpdateRowScrollBar(window, state.top, RowCount(state), RowsPerPage(window, state));
}

void SetTop(HWND window, ListViewState& state, int top) {
    ScrollRowsTo(window, state.top, top, RowCount(state), RowsPerPage(window, state));
}

void EnsureVisible(HWND window, ListViewState& state, int index) {
    ScrollRowIntoView(window, state.top, index, RowCount(state), RowsPerPage(window, state));
}

// Fills an NMLISTVIEW and sends it to the parent, returning the parent's answer, which callers
// treat as a refusal when nonzero.
LRESULT Notify(HWND window, UINT code, int item, UINT newState, UINT oldState, UINT changed,
               LPARAM param, POINT action = {}) {
    NMLISTVIEW record{};
    record.iItem = item;
    record.uNewState = newState;
    record.uOldState = oldState;
    record.uChanged = changed;
    record.lParam = param;
    record.ptAction = action;
    return NotifyParent(window, code, &record.hdr);
}

// Changes an item's state under the mask with the changing / changed notifications; false
// when the parent refuses.
bool ChangeState(HWND window, ListViewState& state, int index, UINT value, UINT mask) {
    Row& row = state.rows[static_cast<size_t>(index)];
    // Only bits in mask change. Example: a row with LVIS_SELECTED | LVIS_FOCUSED, value 0 and mask
    // LVIS_SELECTED gives just LVIS_FOCUSED.
    UINT updated = (row.state & ~mask) | (value & mask);
    // An unchanged state sends no notifications and still counts as success.
    if (updated == row.state)
        return true;
    UINT old = row.state;
    if (Notify(window, LVN_ITEMCHANGING, index, updated, old, LVIF_STATE, row.param) != 0)
        return false;
    // The parent handled LVN_ITEMCHANGING synchronously and may have deleted rows, so the index is
    // checked again before the row is touched; the earlier reference is not reused.
    if (!Valid(state, index))
        return false;
    state.rows[static_cast<size_t>(index)].state = updated;
    // Focus is kept on at most one row: focusing this row clears the bit on all others directly,
    // without changing or changed notifications for them.
    if ((updated & LVIS_FOCUSED) != 0)
        for (int other = 0; other < static_cast<int>(state.rows.size()); ++other)
            if (other != index)
                state.rows[static_cast<size_t>(other)].state &= ~LVIS_FOCUSED;
    InvalidateRect(window, nullptr, TRUE);
    Notify(window, LVN_ITEMCHANGED, index, updated, old, LVIF_STATE,
           state.rows[static_cast<size_t>(index)].param);
    return true;
}

// A click's selection: the item alone selected and focused (with Ctrl, toggled).
void SelectByUser(HWND window, ListViewState& state, int index, bool toggle) {
    // Without Ctrl, or in single-selection style, every other selected row is deselected first,
    // each through ChangeState so the parent sees every change.
    if (!toggle || (StyleOf(window) & LVS_SINGLESEL) != 0)
        for (int other = 0; other < static_cast<int>(state.rows.size()); ++other)
            if (other != index &&
                (state.rows[static_cast<size_t>(other)].state & LVIS_SELECTED) != 0)
                ChangeState(window, state, other, 0, LVIS_SELECTED);
    // A click on empty space (index -1) still clears the other selections above, then stops here.
    if (!Valid(state, index))
        return;
    bool selected = (state.rows[static_cast<size_t>(index)].state & LVIS_SELECTED) != 0;
    // With Ctrl on a selected row the value drops LVIS_SELECTED, toggling it off; focus is always
    // given to the clicked row.
    UINT value = LVIS_FOCUSED | (toggle && selected ? 0 : LVIS_SELECTED);
    ChangeState(window, state, index, value, LVIS_SELECTED | LVIS_FOCUSED);
    state.selectionMark = index;
    EnsureVisible(window, state, index);
}

int HitTest(HWND window, const ListViewState& state, POINT point, UINT* flags) {
    RECT client{};
    GetClientRect(window, &client);
    int header = HeaderHeight(window, state);
    *flags = LVHT_NOWHERE;
    if (point.y < header) {
        *flags = LVHT_ABOVE;
        return -1;
    }
    // Rows are counted from top. Example: header 21, rowHeight 17, top 5 and y 40 give 5 + 19 / 17
    // = row 6.
    int index = state.top + (point.y - header) / state.rowHeight;
    if (index >= static_cast<int>(state.rows.size())) {
        *flags = LVHT_BELOW;
        return -1;
    }
    // A point left of 0 or right of all columns returns -1 with flags still LVHT_NOWHERE; with no
    // columns the width counts as 1 pixel.
    if (point.x < 0 || point.x >= std::max<int>(TotalWidth(state), 1))
        return -1;
    *flags = LVHT_ONITEMLABEL;
    return index;
}

RECT RowRect(HWND window, const ListViewState& state, int index) {
    // Rows above top get negative y values, so the rectangle may lie above the visible area.
    int y = HeaderHeight(window, state) + (index - state.top) * state.rowHeight;
    return RECT{0, y, TotalWidth(state), y + state.rowHeight};
}

// Sends one NM_CUSTOMDRAW stage and copies the colors back from the record, so the parent can
// change the text and background colors used afterwards.
LRESULT CustomDraw(HWND window, HDC dc, DWORD stage, const RECT& rect, int item, int subItem,
                   UINT itemState, LPARAM param, COLORREF* text, COLORREF* back) {
    NMLVCUSTOMDRAW record{};
    record.nmcd.dwDrawStage = stage;
    record.nmcd.hdc = dc;
    record.nmcd.rc = rect;
    record.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    record.nmcd.uItemState = itemState;
    record.nmcd.lItemlParam = param;
    record.clrText = *text;
    record.clrTextBk = *back;
    record.iSubItem = subItem;
    LRESULT answer = NotifyParent(window, NM_CUSTOMDRAW, &record.nmcd.hdr);
    *text = record.clrText;
    *back = record.clrTextBk;
    return answer;
}

void Paint(HWND window, ListViewState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    // Falls back to the stock system font until WM_SETFONT supplies one.
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    int header = HeaderHeight(window, state);
    if (header > 0) {
        int x = 0;
        for (const Column& column : state.columns) {
            RECT cell{x, 0, x + column.width, header};
            // Each header cell is drawn as a push button frame and laid out left to right by
            // column width; the label is inset 4 pixels on each side.
            DrawFrameControl(dc, &cell, DFC_BUTTON, DFCS_BUTTONPUSH);
            RECT label{x + 4, 0, x + column.width - 4, header};
            SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
            DrawTextA(dc, column.text.c_str(), -1, &label,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            x += column.width;
        }
    }
    COLORREF defaultText = GetSysColor(COLOR_WINDOWTEXT);
    COLORREF defaultBack = GetSysColor(COLOR_WINDOW);
    // The control-level prepaint answer decides whether rows get their own notifications;
    // CDRF_NOTIFYITEMDRAW must be set in it for any row-level custom draw.
    LRESULT wants =
        CustomDraw(window, dc, CDDS_PREPAINT, client, 0, 0, 0, 0, &defaultText, &defaultBack);
    bool fullRow = (state.extendedStyle & LVS_EX_FULLROWSELECT) != 0;
    for (int index = state.top; index < static_cast<int>(state.rows.size()); ++index) {
        RECT rowRect = RowRect(window, state, index);
        // Rows are laid out from top, so the first row whose top is at or below the client bottom
        // ends the loop.
        if (rowRect.top >= client.bottom)
            break;
        const Row& row = state.rows[static_cast<size_t>(index)];
        bool selected = (row.state & LVIS_SELECTED) != 0;
        UINT itemState =
            (selected ? CDIS_SELECTED : 0) | ((row.state & LVIS_FOCUSED) != 0 ? CDIS_FOCUS : 0);
        // Selected rows start from system highlight colors; the parent may replace them in the row
        // stage.
        COLORREF text = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : defaultText;
        COLORREF back = selected ? GetSysColor(COLOR_HIGHLIGHT) : defaultBack;
        LRESULT itemAnswer = CDRF_DODEFAULT;
        if ((wants & CDRF_NOTIFYITEMDRAW) != 0)
            itemAnswer = CustomDraw(window, dc, CDDS_ITEMPREPAINT, rowRect, index, 0, itemState,
                                    row.param, &text, &back);
        // CDRF_SKIPDEFAULT from a row stage leaves that row entirely to the parent.
        if ((itemAnswer & CDRF_SKIPDEFAULT) != 0)
            continue;
        int x = 0;
        for (size_t column = 0; column < state.columns.size(); ++column) {
            int width = state.columns[column].width;
            RECT cell{x, rowRect.top, x + width, rowRect.bottom};
            COLORREF cellText = text;
            COLORREF cellBack = back;
            LRESULT cellAnswer = CDRF_DODEFAULT;
            // Per-cell notifications happen only when the row stage asked for
            // CDRF_NOTIFYSUBITEMDRAW; each cell starts from the row's colors.
            if ((itemAnswer & CDRF_NOTIFYSUBITEMDRAW) != 0)
                cellAnswer = CustomDraw(window, dc, CDDS_ITEMPREPAINT | CDDS_SUBITEM, cell, index,
                                        static_cast<int>(column), itemState, row.param, &cellText,
                                        &cellBack);
            // x is advanced before the skip check, so a cell the parent draws itself does not
            // shift later columns.
            x += width;
            if ((cellAnswer & CDRF_SKIPDEFAULT) != 0)
                continue;
            // Without LVS_EX_FULLROWSELECT only the first column of a selected row is filled with
            // the highlight color.
            bool highlighted = selected && (fullRow || column == 0);
            if (highlighted) {
                HBRUSH brush = CreateSolidBrush(cellBack);
                FillRect(dc, &cell, brush);
                DeleteObject(brush);
            }
            // Unfilled cells of a selected row use the normal text color, since the highlight text
            // color would be drawn over the window background.
            SetTextColor(dc, selected && !highlighted ? defaultText : cellText);
            RECT label{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
            const std::string& value =
                column < row.texts.size() ? row.texts[column] : std::string();
            DrawTextA(dc, value.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }
    EndPaint(window, &paint);
}

// Items: adding, changing, reading and removing rows and their texts and states.

LRESULT InsertItem(HWND window, ListViewState& state, const LVITEMA* item) {
    // Only whole items can be inserted; a nonzero subitem fails with -1.
    if (item == nullptr || item->iSubItem != 0)
        return -1;
    // Out-of-range positions are clamped. Example: iItem 99 with 3 rows appends at 3, and -5
    // inserts at 0.
    int index = std::clamp(item->iItem, 0, RowCount(state));
    Row row;
    if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr)
        TextOfCell(row, 0) = item->pszText;
    if ((item->mask & LVIF_PARAM) != 0)
        row.param = item->lParam;
    if ((item->mask & LVIF_IMAGE) != 0)
        row.image = item->iImage;
    if ((item->mask & LVIF_STATE) != 0)
        row.state = item->state & item->stateMask;
    state.rows.insert(state.rows.begin() + index, std::move(row));
    // A mark at or after the insertion point moves down one so it keeps naming the same row.
    if (state.selectionMark >= index)
        ++state.selectionMark;
    UpdateScrollBar(window, state);
    InvalidateRect(window, nullptr, TRUE);
    // Sent after the row is in place and the scroll bar updated, so the parent sees the new index
    // and row parameter.
    Notify(window, LVN_INSERTITEM, index, 0, 0, 0, state.rows[static_cast<size_t>(index)].param);
    return index;
}

LRESULT SetItem(HWND window, ListViewState& state, const LVITEMA* item) {
    if (item == nullptr || !Valid(state, item->iItem))
        return FALSE;
    Row& row = state.rows[static_cast<size_t>(item->iItem)];
    // Text can be set for any subitem, and a null text stores an empty string; parameter, image
    // and state apply only when iSubItem is 0.
    if ((item->mask & LVIF_TEXT) != 0)
        TextOfCell(row, item->iSubItem) = item->pszText != nullptr ? item->pszText : "";
    if (item->iSubItem == 0) {
        if ((item->mask & LVIF_PARAM) != 0)
            row.param = item->lParam;
        if ((item->mask & LVIF_IMAGE) != 0)
            row.image = item->iImage;
        if ((item->mask & LVIF_STATE) != 0)
            ChangeState(window, state, item->iItem, item->state, item->stateMask);
    }
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT GetItem(ListViewState& state, LVITEMA* item) {
    if (item == nullptr || !Valid(state, item->iItem))
        return FALSE;
    Row& row = state.rows[static_cast<size_t>(item->iItem)];
    if ((item->mask & LVIF_TEXT) != 0)
        CopyTextToBuffer(TextOfCell(row, item->iSubItem), item->pszText, item->cchTextMax);
    if ((item->mask & LVIF_PARAM) != 0)
        item->lParam = row.param;
    if ((item->mask & LVIF_IMAGE) != 0)
        item->iImage = row.image;
    // Only the bits the caller asked for in stateMask are reported.
    if ((item->mask & LVIF_STATE) != 0)
        item->state = row.state & item->stateMask;
    return TRUE;
}

LRESULT DeleteItem(HWND window, ListViewState& state, int index) {
    if (!Valid(state, index))
        return FALSE;
    // Sent before the erase, so the parent still gets the row's parameter.
    Notify(window, LVN_DELETEITEM, index, 0, 0, 0, state.rows[static_cast<size_t>(index)].param);
    state.rows.erase(state.rows.begin() + index);
    // A mark on the deleted row is dropped, and a mark below it moves up one.
    if (state.selectionMark == index)
        state.selectionMark = -1;
    else if (state.selectionMark > index)
        --state.selectionMark;
    UpdateScrollBar(window, state);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT DeleteAllItems(HWND window, ListViewState& state) {
    // One notification with item -1 covers all rows; no per-row LVN_DELETEITEM is sent.
    Notify(window, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
    state.rows.clear();
    state.selectionMark = -1;
    state.top = 0;
    UpdateScrollBar(window, state);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// Index -1 changes every item.
LRESULT SetItemState(HWND window, ListViewState& state, int index, const LVITEMA* item) {
    if (item == nullptr)
        return FALSE;
    if (index == -1) {
        // Each row changes through ChangeState and is notified separately; refusals are ignored
        // and TRUE is returned.
        for (int each = 0; each < RowCount(state); ++each)
            ChangeState(window, state, each, item->state, item->stateMask);
        return TRUE;
    }
    if (!Valid(state, index))
        return FALSE;
    ChangeState(window, state, index, item->state, item->stateMask);
    return TRUE;
}

LRESULT GetItemText(ListViewState& state, int index, LVITEMA* item) {
    if (item == nullptr || !Valid(state, index))
        return 0;
    const std::string& text = TextOfCell(state.rows[static_cast<size_t>(index)], item->iSubItem);
    CopyTextToBuffer(text, item->pszText, item->cchTextMax);
    // Returns the copied length, capped at one less than the buffer size. Example: text of 5
    // characters with cchTextMax 4 gives 3, and cchTextMax 0 gives 0.
    return static_cast<LRESULT>(
        std::min<size_t>(text.size(), static_cast<size_t>(std::max(item->cchTextMax - 1, 0))));
}

LRESULT SetItemText(HWND window, ListViewState& state, int index, const LVITEMA* item) {
    if (item == nullptr || !Valid(state, index))
        return FALSE;
    TextOfCell(state.rows[static_cast<size_t>(index)], item->iSubItem) =
        item->pszText != nullptr ? item->pszText : "";
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

std::optional<LRESULT> ItemMessage(HWND window, ListViewState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    // wParam goes through INT_PTR so an index of -1 arrives as -1 for LVM_SETITEMSTATE.
    auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case LVM_GETITEMCOUNT:
        return RowCount(state);
    case LVM_INSERTITEMA:
        return InsertItem(window, state, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMA:
        return SetItem(window, state, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETITEMA:
        return GetItem(state, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_DELETEITEM:
        return DeleteItem(window, state, static_cast<int>(wParam));
    case LVM_DELETEALLITEMS:
        return DeleteAllItems(window, state);
    case LVM_SETITEMSTATE:
        return SetItemState(window, state, index, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETITEMSTATE:
        return Valid(state, static_cast<int>(wParam))
                   ? state.rows[wParam].state & static_cast<UINT>(lParam)
                   : 0;
    case LVM_GETITEMTEXTA:
        return GetItemText(state, static_cast<int>(wParam), reinterpret_cast<LVITEMA*>(lParam));
    case LVM_SETITEMTEXTA:
        return SetItemText(window, state, static_cast<int>(wParam),
                           reinterpret_cast<const LVITEMA*>(lParam));
    default:
        return std::nullopt;
    }
}

// Finding items, where they are, and the selection.

LRESULT NextItem(const ListViewState& state, int start, UINT flags) {
    // Searches strictly after start, so start -1 begins at row 0; each requested flag must be set
    // on the row, and no flags match the next row.
    for (int index = start + 1; index < RowCount(state); ++index) {
        UINT itemState = state.rows[static_cast<size_t>(index)].state;
        if (((flags & LVNI_SELECTED) == 0 || (itemState & LVIS_SELECTED) != 0) &&
            ((flags & LVNI_FOCUSED) == 0 || (itemState & LVIS_FOCUSED) != 0))
            return index;
    }
    return -1;
}

LRESULT FindItem(ListViewState& state, int start, const LVFINDINFOA* find) {
    if (find == nullptr)
        return -1;
    // A negative start begins at row 0; any other start searches after it.
    for (int index = start < 0 ? 0 : start + 1; index < RowCount(state); ++index) {
        Row& row = state.rows[static_cast<size_t>(index)];
        // A parameter match is tested before the text match; text matching compares the first
        // column without regard to case.
        if ((find->flags & LVFI_PARAM) != 0 && row.param == find->lParam)
            return index;
        if ((find->flags & LVFI_STRING) != 0 && find->psz != nullptr &&
            strcasecmp(TextOfCell(row, 0).c_str(), find->psz) == 0)
            return index;
    }
    return -1;
}

LRESULT ItemRect(HWND window, const ListViewState& state, int index, RECT* rect) {
    if (rect == nullptr || !Valid(state, index))
        return FALSE;
    *rect = RowRect(window, state, index);
    return TRUE;
}

LRESULT HitTestMessage(HWND window, const ListViewState& state, LVHITTESTINFO* info) {
    if (info == nullptr)
        return -1;
    info->iItem = HitTest(window, state, info->pt, &info->flags);
    // Only whole rows are hit-tested, so the subitem is always reported as 0.
    info->iSubItem = 0;
    return info->iItem;
}

std::optional<LRESULT> PlaceMessage(HWND window, ListViewState& state, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    // Sign-extended for the same reason as in ItemMessage: a start of -1 means search from the
    // first row.
    auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case LVM_GETNEXTITEM:
        return NextItem(state, start, LOWORD(static_cast<DWORD_PTR>(lParam)));
    case LVM_FINDITEMA:
        return FindItem(state, start, reinterpret_cast<const LVFINDINFOA*>(lParam));
    case LVM_GETITEMRECT:
        return ItemRect(window, state, static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
    case LVM_HITTEST:
        return HitTestMessage(window, state, reinterpret_cast<LVHITTESTINFO*>(lParam));
    case LVM_ENSUREVISIBLE:
        // Invalid indexes are ignored, yet the message still returns TRUE.
        if (Valid(state, static_cast<int>(wParam)))
            EnsureVisible(window, state, static_cast<int>(wParam));
        return TRUE;
    case LVM_GETTOPINDEX:
        return state.top;
    case LVM_GETCOUNTPERPAGE:
        return RowsPerPage(window, state);
    case LVM_GETSELECTEDCOUNT:
        return std::count_if(state.rows.begin(), state.rows.end(),
                             [](const Row& row) { return (row.state & LVIS_SELECTED) != 0; });
    case LVM_SETSELECTIONMARK:
        // Sets the mark without checking it against the row count and returns the previous mark.
        return std::exchange(state.selectionMark, static_cast<int>(lParam));
    case LVM_GETSELECTIONMARK:
        return state.selectionMark;
    default:
        return std::nullopt;
    }
}

// Columns.

bool ValidColumn(const ListViewState& state, int index) {
    return index >= 0 && index < static_cast<int>(state.columns.size());
}

LRESULT InsertColumn(HWND window, ListViewState& state, int position, const LVCOLUMNA* column) {
    if (column == nullptr)
        return -1;
    // Clamped like item insertion: any position past the end appends.
    int index = std::clamp(position, 0, static_cast<int>(state.columns.size()));
    Column entry;
    if ((column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr)
        entry.text = column->pszText;
    if ((column->mask & LVCF_WIDTH) != 0)
        entry.width = column->cx;
    if ((column->mask & LVCF_FMT) != 0)
        entry.format = column->fmt;
    state.columns.insert(state.columns.begin() + index, entry);
    // Inserting before existing columns shifts each row's texts right by one empty entry so texts
    // stay under their columns; rows with too few texts to reach the position are left as they
    // are.
    if (index < static_cast<int>(state.columns.size()) - 1)
        for (Row& row : state.rows)
            if (static_cast<int>(row.texts.size()) > index)
                row.texts.insert(row.texts.begin() + index, std::string());
    InvalidateRect(window, nullptr, TRUE);
    return index;
}

LRESULT SetColumn(HWND window, ListViewState& state, int index, const LVCOLUMNA* column) {
    if (column == nullptr || !ValidColumn(state, index))
        return FALSE;
    Column& entry = state.columns[static_cast<size_t>(index)];
    // Unlike GetColumn and InsertColumn, LVCF_FMT is not applied here.
    if ((column->mask & LVCF_TEXT) != 0)
        entry.text = column->pszText != nullptr ? column->pszText : "";
    if ((column->mask & LVCF_WIDTH) != 0)
        entry.width = column->cx;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT GetColumn(const ListViewState& state, int index, LVCOLUMNA* column) {
    if (column == nullptr || !ValidColumn(state, index))
        return FALSE;
    const Column& entry = state.columns[static_cast<size_t>(index)];
    if ((column->mask & LVCF_TEXT) != 0)
        CopyTextToBuffer(entry.text, column->pszText, column->cchTextMax);
    if ((column->mask & LVCF_WIDTH) != 0)
        column->cx = entry.width;
    if ((column->mask & LVCF_FMT) != 0)
        column->fmt = entry.format;
    return TRUE;
}

LRESULT DeleteColumn(HWND window, ListViewState& state, int index) {
    if (!ValidColumn(state, index))
        return FALSE;
    state.columns.erase(state.columns.begin() + index);
    // Row texts past the deleted column move left one place; shorter rows are unchanged.
    for (Row& row : state.rows)
        if (static_cast<int>(row.texts.size()) > index)
            row.texts.erase(row.texts.begin() + index);
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// A width in pixels, or one of the autosize values: the longest text (with the header's).
LRESULT SetColumnWidth(HWND window, ListViewState& state, int index, int width) {
    if (!ValidColumn(state, index))
        return FALSE;
    if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
        // With LVSCW_AUTOSIZE_USEHEADER the header text length is the starting length; plain
        // autosize starts at 0.
        size_t longest = width == LVSCW_AUTOSIZE_USEHEADER
                             ? state.columns[static_cast<size_t>(index)].text.size()
                             : 0;
        for (Row& row : state.rows)
            longest = std::max(longest, TextOfCell(row, index).size());
        // Width is characters times the font's cell width plus 12. Example: 10 characters and a
        // cell width of 7 give 82 pixels.
        width = static_cast<int>(longest) * CharacterCell(state.font).cx + 12;
    }
    state.columns[static_cast<size_t>(index)].width = width;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

std::optional<LRESULT> ColumnMessage(HWND window, ListViewState& state, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
    auto index = static_cast<int>(wParam);
    switch (message) {
    case LVM_INSERTCOLUMNA:
        return InsertColumn(window, state, index, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_SETCOLUMNA:
        return SetColumn(window, state, index, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_GETCOLUMNA:
        return GetColumn(state, index, reinterpret_cast<LVCOLUMNA*>(lParam));
    case LVM_DELETECOLUMN:
        return DeleteColumn(window, state, index);
    case LVM_GETCOLUMNWIDTH:
        return ValidColumn(state, index) ? state.columns[static_cast<size_t>(index)].width : 0;
    case LVM_SETCOLUMNWIDTH:
        // The low word is read as a signed short so the negative autosize values survive.
        return SetColumnWidth(
            window, state, index,
            static_cast<int>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))));
    default:
        return std::nullopt;
    }
}

// The mouse: clicks select, a press that moves far enough begins a drag.

POINT PointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT ButtonDown(HWND window, ListViewState& state, UINT message, WPARAM wParam, POINT point) {
    // Takes keyboard focus first, so the key handling and focus redraw apply to this control after
    // a click.
    SetFocus(window);
    UINT flags = 0;
    int index = HitTest(window, state, point, &flags);
    // Every press, including one on empty space or with the right button, updates the selection
    // before any notification.
    SelectByUser(window, state, index, (wParam & MK_CONTROL) != 0);
    // A right press reports NM_RCLICK with the press point and never arms a drag.
    if (message == WM_RBUTTONDOWN) {
        Notify(window, NM_RCLICK, index, 0, 0, 0, 0, point);
        return 0;
    }
    // A left press on an item captures the mouse and postpones NM_CLICK until the release, so it
    // can become a drag instead; a press elsewhere reports NM_CLICK with item -1 at once.
    if (index >= 0) {
        state.pendingDrag = true;
        state.dragItem = index;
        state.dragStart = point;
        SetCapture(window);
    } else {
        Notify(window, NM_CLICK, -1, 0, 0, 0, 0, point);
    }
    return 0;
}

LRESULT MouseMove(HWND window, ListViewState& state, POINT point) {
    if (!state.pendingDrag)
        return 0;
    // A move of kDragDistance pixels along either axis starts the drag. Example: pressed at
    // (10,10), a move to (13,14) has dy 4 and starts it; (13,13) does not.
    if (std::abs(point.x - state.dragStart.x) >= kDragDistance ||
        std::abs(point.y - state.dragStart.y) >= kDragDistance) {
        state.pendingDrag = false;
        // Capture is released before LVN_BEGINDRAG, leaving the mouse to the parent's drag
        // handling; the item is checked again since rows can change while capture is held.
        ReleaseCapture();
        Notify(window, LVN_BEGINDRAG, state.dragItem, 0, 0, 0,
               Valid(state, state.dragItem) ? state.rows[static_cast<size_t>(state.dragItem)].param
                                            : 0,
               state.dragStart);
    }
    return 0;
}

std::optional<LRESULT> MouseMessage(HWND window, ListViewState& state, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return ButtonDown(window, state, message, wParam, PointOf(lParam));
    case WM_MOUSEMOVE:
        return MouseMove(window, state, PointOf(lParam));
    case WM_LBUTTONUP:
        // A release with no drag begun completes the deferred click on the pressed item.
        if (state.pendingDrag) {
            state.pendingDrag = false;
            ReleaseCapture();
            Notify(window, NM_CLICK, state.dragItem, 0, 0, 0, 0, PointOf(lParam));
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing capture to another window cancels the pending drag so a later move or release
        // does nothing.
        state.pendingDrag = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        UINT flags = 0;
        int index = HitTest(window, state, PointOf(lParam), &flags);
        Notify(window, NM_DBLCLK, index, 0, 0, 0, 0, PointOf(lParam));
        return 0;
    }
    default:
        return std::nullopt;
    }
}

// The keyboard, scrolling, focus and the look.

LRESULT KeyDown(HWND window, ListViewState& state, WPARAM key) {
    NMLVKEYDOWN record{};
    record.wVKey = static_cast<WORD>(key);
    // The parent sees every key first, and may destroy the window in response, hence the IsWindow
    // check before the state is used again.
    NotifyParent(window, LVN_KEYDOWN, &record.hdr);
    int count = RowCount(state);
    if (!IsWindow(window) || count == 0)
        return 0;
    int focused = -1;
    // Finds the last row carrying the focus bit, or -1 when none has it.
    for (int index = 0; index < count; ++index)
        if ((state.rows[static_cast<size_t>(index)].state & LVIS_FOCUSED) != 0)
            focused = index;
    if (std::optional<int> target = KeyTargetRow(key, focused, count, RowsPerPage(window, state)))
        SelectByUser(window, state, *target, false);
    return 0;
}

LRESULT SetExtendedStyle(HWND window, ListViewState& state, WPARAM wParam, LPARAM lParam) {
    DWORD previous = state.extendedStyle;
    // A zero mask means every bit, so the whole extended style is replaced by lParam; the previous
    // style is returned.
    DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFF;
    state.extendedStyle = (previous & ~mask) | (static_cast<DWORD>(lParam) & mask);
    InvalidateRect(window, nullptr, TRUE);
    return previous;
}

std::optional<LRESULT> ViewMessage(HWND window, ListViewState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        return KeyDown(window, state, wParam);
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        // The scroll helper decides the new top row from the message; nothing changes when it
        // returns none.
        if (std::optional<int> top =
                RequestedTop(message, wParam, state.top, RowsPerPage(window, state)))
            SetTop(window, state, *top);
        return 0;
    case WM_SETFOCUS: {
        InvalidateRect(window, nullptr, TRUE);
        NMHDR header{};
        NotifyParent(window, NM_SETFOCUS, &header);
        return 0;
    }
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        // Claims arrow keys and characters so a dialog does not use them for navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        // Row height follows the new font. Example: a character cell 13 pixels high gives rows of
        // 17.
        state.rowHeight = CharacterCell(state.font).cy + kRowPadding;
        UpdateScrollBar(window, state);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SIZE:
        UpdateScrollBar(window, state);
        return 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
        return SetExtendedStyle(window, state, wParam, lParam);
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return state.extendedStyle;
    case LVM_SETIMAGELIST:
    case LVM_GETIMAGELIST: {
        // Only the normal and small image lists are kept; any other index returns 0.
        if (wParam > static_cast<WPARAM>(LVSIL_SMALL))
            return 0;
        HIMAGELIST previous = state.images[wParam];
        if (message == LVM_SETIMAGELIST) {
            state.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
            InvalidateRect(window, nullptr, TRUE);
        }
        // Both messages return the list that was stored before the call.
        return reinterpret_cast<LRESULT>(previous);
    }
    default:
        return std::nullopt;
    }
}

// Handler groups given to ControlProcedure together with Paint.
constexpr std::array<MessageGroup<ListViewState>, 5> kMessageGroups = {
    ItemMessage, PlaceMessage, ColumnMessage, MouseMessage, ViewMessage};

} // namespace

LRESULT ListViewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
