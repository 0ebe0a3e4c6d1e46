// The list box: items with data, single or multiple selection, scrolling, owner drawing, and
// LBN_ notifications with LBS_NOTIFY.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/controls/item_list.h"
#include "platform/ui/controls/row_scrolling.h"

#include <algorithm>

namespace vsp::ui {

namespace {

// top is the first visible row; itemHeight stays 13 until WM_SETFONT measures the font, and every
// row computation divides by it; tracking is set while a single-selection list has the mouse
// captured.
struct ListBoxState : ControlState {
    ItemList items;
    int current = -1; // the selection of a single-selection list, the caret of a multiple one
    int top = 0;
    HFONT font = nullptr;
    int itemHeight = 13;
    bool tracking = false;
};

// Either style gives per-item selected flags with a caret in current; otherwise current alone is
// the selection.
bool IsMultiple(HWND window) {
    return (StyleOf(window) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool Notifies(HWND window) {
    return (StyleOf(window) & LBS_NOTIFY) != 0;
}

int VisibleRows(HWND window, const ListBoxState& state) {
    RECT client{};
    GetClientRect(window, &client);
    // At least one row, even for a client shorter than an item: a client 40 high with 13-pixel
    // rows shows 3.
    return std::max(1, static_cast<int>(client.bottom) / state.itemHeight);
}

void UpdateScrollBar(HWND window, ListBoxState& state) {
    // state.top takes the row that the helper returns after updating the bar for the current count
    // and visible rows.
    state.top =
        UpdateRowScrollBar(window, state.top, state.items.Count(), VisibleRows(window, state));
}

void SetTop(HWND window, ListBoxState& state, int top) {
    ScrollRowsTo(window, state.top, top, state.items.Count(), VisibleRows(window, state));
}

void EnsureVisible(HWND window, ListBoxState& state, int index) {
    ScrollRowIntoView(window, state.top, index, state.items.Count(), VisibleRows(window, state));
}

// Selects one item as the user does; notifies when the selection changed.
void UserSelect(HWND window, ListBoxState& state, int index) {
    if (!state.items.Valid(index))
        return;
    // In a single-selection list, choosing the current item again is no change.
    bool changed = index != state.current;
    if (IsMultiple(window)) {
        // In a multiple-selection list each click or key toggles the item and always counts as a
        // change.
        state.items.At(index).selected = !state.items.At(index).selected;
        changed = true;
    }
    state.current = index;
    EnsureVisible(window, state, index);
    InvalidateRect(window, nullptr, TRUE);
    // LBN_SELCHANGE goes to the parent only with LBS_NOTIFY, and only for changes made here, not
    // for selection messages.
    if (changed && Notifies(window))
        CommandParent(window, LBN_SELCHANGE);
}

int ItemAt(HWND window, const ListBoxState& state, int y, bool* outside) {
    RECT client{};
    GetClientRect(window, &client);
    // A negative y maps to the row above top; outside is set for points above or below the client
    // or past the last item.
    int index = state.top + (y >= 0 ? y / state.itemHeight : -1);
    *outside = y < 0 || y >= client.bottom || index >= state.items.Count();
    // The index is clamped to a real row, or 0 on an empty list: with 13-pixel rows, top 2 and y
    // 30 give 4, which in a 4-item list is outside and comes back as 3.
    return std::clamp(index, 0, std::max(state.items.Count() - 1, 0));
}

void Paint(HWND window, ListBoxState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORLISTBOX);
    // Without a brush from the parent, the background is left unfilled.
    if (brush != nullptr)
        FillRect(dc, &client, brush);
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    bool ownerDraw = (StyleOf(window) & LBS_OWNERDRAWFIXED) != 0;
    for (int index = state.top; index < state.items.Count(); ++index) {
        int y = (index - state.top) * state.itemHeight;
        // Rows are drawn from top down to the first one that starts below the client.
        if (y >= client.bottom)
            break;
        RECT row{0, y, client.right, y + state.itemHeight};
        bool selected =
            IsMultiple(window) ? state.items.At(index).selected : index == state.current;
        if (ownerDraw) {
            // Owner drawing hands the parent the item's data and selection state, and no text is
            // drawn here.
            DRAWITEMSTRUCT item{ODT_LISTBOX,
                                static_cast<UINT>(GetDlgCtrlID(window)),
                                static_cast<UINT>(index),
                                ODA_DRAWENTIRE,
                                selected ? ODS_SELECTED : 0u,
                                window,
                                dc,
                                row,
                                static_cast<ULONG_PTR>(state.items.At(index).data)};
            SendMessageA(GetParent(window), WM_DRAWITEM, item.CtlID,
                         reinterpret_cast<LPARAM>(&item));
            continue;
        }
        // The text colour is saved and restored for each row so the highlight colour doesn't carry
        // into unselected rows.
        COLORREF text = GetTextColor(dc);
        if (selected) {
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        SetBkMode(dc, TRANSPARENT);
        RECT label{2, y, client.right, y + state.itemHeight};
        DrawTextA(dc, state.items.At(index).text.c_str(), -1, &label,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SetTextColor(dc, text);
    }
    EndPaint(window, &paint);
}

// Called after every change to the items, so the scroll range and the rows on screen match the new
// count.
void ItemsChanged(HWND window, ListBoxState& state) {
    UpdateScrollBar(window, state);
    InvalidateRect(window, nullptr, TRUE);
}

// The items: adding, removing and reading them.

// An owner-drawn list without LBS_HASSTRINGS keeps the argument as the item's data.
LRESULT AddString(HWND window, ListBoxState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only an owner-drawn list without LBS_HASSTRINGS skips the text; its lParam is then kept as
    // the item data instead.
    bool hasStrings =
        (StyleOf(window) & LBS_OWNERDRAWFIXED) == 0 || (StyleOf(window) & LBS_HASSTRINGS) != 0;
    std::string text = hasStrings ? StringArgument(lParam) : "";
    // LB_ADDSTRING honours LBS_SORT; LB_INSERTSTRING ignores sorting and sign-extends wParam so
    // that -1 appends.
    int index = message == LB_ADDSTRING
                    ? state.items.Add(text, (StyleOf(window) & LBS_SORT) != 0)
                    : state.items.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)), text);
    if (index < 0)
        return LB_ERR;
    if (!hasStrings)
        state.items.At(index).data = lParam;
    // The single selection follows its item when an item is inserted at or before it: current 2
    // and an insert at 1 give 3. A list with no selection keeps -1.
    if (!IsMultiple(window) && state.current >= index)
        ++state.current;
    ItemsChanged(window, state);
    return index;
}

LRESULT DeleteString(HWND window, ListBoxState& state, int index) {
    // Erase fails for any index outside 0..count-1.
    if (!state.items.Erase(index))
        return LB_ERR;
    // Deleting the selected item clears the selection; deleting one before it shifts the selection
    // down by one.
    if (state.current == index)
        state.current = -1;
    else if (state.current > index)
        --state.current;
    ItemsChanged(window, state);
    // The remaining count is the success value.
    return state.items.Count();
}

std::optional<LRESULT> ItemMessage(HWND window, ListBoxState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    ItemList& items = state.items;
    // Sign-extended so that a wParam of -1 searches from the beginning.
    auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
        return AddString(window, state, message, wParam, lParam);
    case LB_DELETESTRING:
        return DeleteString(window, state, static_cast<int>(wParam));
    case LB_RESETCONTENT:
        items.Clear();
        state.current = -1;
        state.top = 0;
        ItemsChanged(window, state);
        return 0;
    case LB_GETCOUNT:
        return items.Count();
    case LB_GETTEXT:
        // No buffer size comes with the message, so the caller's buffer must hold the text and its
        // NUL.
        return items.CopyText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case LB_GETTEXTLEN:
        return items.TextLength(static_cast<int>(wParam));
    case LB_GETITEMDATA:
        return items.Data(static_cast<int>(wParam));
    case LB_SETITEMDATA:
        return items.SetData(static_cast<int>(wParam), lParam) ? 0 : LB_ERR;
    case LB_FINDSTRING:
        return items.FindPrefix(start, StringArgument(lParam));
    case LB_FINDSTRINGEXACT:
        return items.FindExact(start, StringArgument(lParam));
    default:
        return std::nullopt;
    }
}

// The selection.

LRESULT SetCurrent(HWND window, ListBoxState& state, int index) {
    // An invalid index, -1 included, clears the selection, and LB_ERR is returned in that case.
    state.current = state.items.Valid(index) ? index : -1;
    EnsureVisible(window, state, state.current);
    InvalidateRect(window, nullptr, TRUE);
    return state.current >= 0 ? state.current : LB_ERR;
}

// Index -1 selects or deselects every item.
LRESULT SetSelected(HWND window, ListBoxState& state, int index, bool selected) {
    // Only the flags change here; current stays as it is and the parent is not notified.
    if (index == -1) {
        for (int i = 0; i < state.items.Count(); ++i)
            state.items.At(i).selected = selected;
    } else if (state.items.Valid(index)) {
        state.items.At(index).selected = selected;
    } else {
        return LB_ERR;
    }
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

// The search starts after start and wraps; with no match the selection stays and -1 comes back. No
// LBN_SELCHANGE is sent either way.
LRESULT SelectString(HWND window, ListBoxState& state, int start, LPCSTR text) {
    int index = state.items.FindPrefix(start, text);
    if (index >= 0) {
        state.current = index;
        EnsureVisible(window, state, index);
        InvalidateRect(window, nullptr, TRUE);
    }
    return index;
}

std::optional<LRESULT> SelectionMessage(HWND window, ListBoxState& state, UINT message,
                                        WPARAM wParam, LPARAM lParam) {
    ItemList& items = state.items;
    switch (message) {
    case LB_GETCURSEL:
        // A multiple-selection list reports its caret, even when it is -1.
        return IsMultiple(window) ? state.current
                                  : (items.Valid(state.current) ? state.current : LB_ERR);
    case LB_SETCURSEL:
        return SetCurrent(window, state, static_cast<int>(static_cast<INT_PTR>(wParam)));
    case LB_GETSEL: {
        int index = static_cast<int>(wParam);
        if (!items.Valid(index))
            return LB_ERR;
        // The selection flag in a multiple-selection list, otherwise whether the item is the
        // current one.
        return IsMultiple(window) ? items.At(index).selected : index == state.current;
    }
    case LB_SETSEL:
        // For LB_SETSEL the flag comes in wParam and the index in lParam.
        return SetSelected(window, state, static_cast<int>(lParam), wParam != 0);
    case LB_SELECTSTRING:
        return SelectString(window, state, static_cast<int>(static_cast<INT_PTR>(wParam)),
                            StringArgument(lParam));
    default:
        return std::nullopt;
    }
}

// Where the items are: scrolling, rectangles, hit tests, and the size and font that decide it.

LRESULT ItemRect(HWND window, const ListBoxState& state, int index, RECT* rect) {
    // Index 0 is accepted even in an empty list, giving the first row's rectangle.
    if (rect == nullptr || (!state.items.Valid(index) && index != 0))
        return LB_ERR;
    RECT client{};
    GetClientRect(window, &client);
    // Positions are relative to the first visible row, so rows scrolled above get a negative y:
    // top 3 and index 1 with 13-pixel rows give -26.
    int y = (index - state.top) * state.itemHeight;
    *rect = RECT{0, y, client.right, y + state.itemHeight};
    return 1;
}

std::optional<LRESULT> LayoutMessage(HWND window, ListBoxState& state, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
    switch (message) {
    case LB_GETTOPINDEX:
        return state.top;
    case LB_SETTOPINDEX:
        SetTop(window, state, static_cast<int>(wParam));
        return 0;
    case LB_GETITEMRECT:
        return ItemRect(window, state, static_cast<int>(wParam), reinterpret_cast<RECT*>(lParam));
    case LB_GETITEMHEIGHT:
        return state.itemHeight;
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        int index = ItemAt(window, state, GET_Y_LPARAM(lParam), &outside);
        // The low word is the row, and the high word is 1 when the point missed every item.
        return MAKELRESULT(static_cast<DWORD>(index), outside ? 1 : 0);
    }
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        // The list scrolls only when RequestedTop yields a row.
        if (std::optional<int> top =
                RequestedTop(message, wParam, state.top, VisibleRows(window, state)))
            SetTop(window, state, *top);
        return 0;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        // At least 1 pixel, so VisibleRows and ItemAt never divide by zero.
        state.itemHeight = std::max<int>(CharacterCell(state.font).cy, 1);
        ItemsChanged(window, state);
        return 0;
    case WM_SIZE:
        UpdateScrollBar(window, state);
        return 0;
    default:
        return std::nullopt;
    }
}

// The user: clicks and drags select (a single-selection list follows the mouse while pressed),
// the keys move the selection, focus is reported with LBS_NOTIFY.

LRESULT LeftButtonDown(HWND window, ListBoxState& state, int y) {
    // Focus is taken first, so a click gives the list the focus even when it falls outside every
    // item.
    SetFocus(window);
    bool outside = false;
    int index = ItemAt(window, state, y, &outside);
    // A click below the last item or outside the client leaves the selection alone.
    if (!outside)
        UserSelect(window, state, index);
    // Only a single-selection list follows the mouse while the button is down.
    state.tracking = !IsMultiple(window);
    if (state.tracking)
        SetCapture(window);
    return 0;
}

LRESULT MouseMove(HWND window, ListBoxState& state, int y) {
    if (!state.tracking)
        return 0;
    bool outside = false;
    int index = ItemAt(window, state, y, &outside);
    // Selects only on entering another row, so moving within a row sends no further notices.
    if (!outside && index != state.current)
        UserSelect(window, state, index);
    return 0;
}

LRESULT KeyDown(HWND window, ListBoxState& state, WPARAM key) {
    // Keys do nothing in an empty list.
    if (state.items.Count() == 0)
        return 0;
    int current = state.current;
    std::optional<int> target =
        KeyTargetRow(key, current, state.items.Count(), VisibleRows(window, state));
    // Selects only on a move to another row, or when nothing was selected; in a multiple-selection
    // list the target's flag is toggled.
    if (target && (*target != current || current < 0))
        UserSelect(window, state, *target);
    return 0;
}

LRESULT FocusChanged(HWND window, UINT notice) {
    InvalidateRect(window, nullptr, TRUE);
    if (Notifies(window))
        CommandParent(window, notice);
    return 0;
}

std::optional<LRESULT> InputMessage(HWND window, ListBoxState& state, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        return LeftButtonDown(window, state, GET_Y_LPARAM(lParam));
    case WM_MOUSEMOVE:
        return MouseMove(window, state, GET_Y_LPARAM(lParam));
    case WM_LBUTTONUP:
        // Capture is released only if LeftButtonDown took it.
        if (state.tracking) {
            state.tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window ends tracking without a button-up.
        state.tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        // Double clicks reach the parent only with LBS_NOTIFY.
        if (Notifies(window))
            CommandParent(window, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
        return KeyDown(window, state, wParam);
    case WM_SETFOCUS:
        return FocusChanged(window, LBN_SETFOCUS);
    case WM_KILLFOCUS:
        return FocusChanged(window, LBN_KILLFOCUS);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        return std::nullopt;
    }
}

// Each group returns nullopt for the messages it leaves alone; Paint is not among them and is
// handed to ControlProcedure separately.
constexpr std::array<MessageGroup<ListBoxState>, 4> kMessageGroups = {ItemMessage, SelectionMessage,
                                                                      LayoutMessage, InputMessage};

} // namespace

LRESULT ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
