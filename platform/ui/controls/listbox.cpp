// The list box: items with data, single or multiple selection, scrolling, owner drawing, and
// LBN_ notifications with LBS_NOTIFY.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/controls/item_list.h"
#include "platform/ui/controls/row_scrolling.h"

#include <algorithm>

namespace vsp::ui {

namespace {

struct ListBoxState : ControlState {
    ItemList items;
    int current = -1; // the selection of a single-selection list, the caret of a multiple one
    int top = 0;
    HFONT font = nullptr;
    int itemHeight = 13;
    bool tracking = false;
};

bool IsMultiple(HWND window) {
    return (StyleOf(window) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

bool Notifies(HWND window) {
    return (StyleOf(window) & LBS_NOTIFY) != 0;
}

int VisibleRows(HWND window, const ListBoxState& state) {
    RECT client{};
    GetClientRect(window, &client);
    return std::max(1, static_cast<int>(client.bottom) / state.itemHeight);
}

void UpdateScrollBar(HWND window, ListBoxState& state) {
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
    bool changed = index != state.current;
    if (IsMultiple(window)) {
        state.items.At(index).selected = !state.items.At(index).selected;
        changed = true;
    }
    state.current = index;
    EnsureVisible(window, state, index);
    InvalidateRect(window, nullptr, TRUE);
    if (changed && Notifies(window))
        CommandParent(window, LBN_SELCHANGE);
}

int ItemAt(HWND window, const ListBoxState& state, int y, bool* outside) {
    RECT client{};
    GetClientRect(window, &client);
    int index = state.top + (y >= 0 ? y / state.itemHeight : -1);
    *outside = y < 0 || y >= client.bottom || index >= state.items.Count();
    return std::clamp(index, 0, std::max(state.items.Count() - 1, 0));
}

void Paint(HWND window, ListBoxState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLORLISTBOX);
    if (brush != nullptr)
        FillRect(dc, &client, brush);
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    bool ownerDraw = (StyleOf(window) & LBS_OWNERDRAWFIXED) != 0;
    for (int index = state.top; index < state.items.Count(); ++index) {
        int y = (index - state.top) * state.itemHeight;
        if (y >= client.bottom)
            break;
        RECT row{0, y, client.right, y + state.itemHeight};
        bool selected =
            IsMultiple(window) ? state.items.At(index).selected : index == state.current;
        if (ownerDraw) {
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

} // namespace

LRESULT ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ListBoxState* state = StateFor<ListBoxState>(window, message);
    if (state == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    ItemList& items = state->items;
    auto changedItems = [&] {
        UpdateScrollBar(window, *state);
        InvalidateRect(window, nullptr, TRUE);
    };
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        bool hasStrings =
            (StyleOf(window) & LBS_OWNERDRAWFIXED) == 0 || (StyleOf(window) & LBS_HASSTRINGS) != 0;
        std::string text = hasStrings ? StringArgument(lParam) : "";
        int index = message == LB_ADDSTRING
                        ? items.Add(text, (StyleOf(window) & LBS_SORT) != 0)
                        : items.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)), text);
        if (index < 0)
            return LB_ERR;
        if (!hasStrings)
            items.At(index).data = lParam;
        if (!IsMultiple(window) && state->current >= index)
            ++state->current;
        changedItems();
        return index;
    }
    case LB_DELETESTRING: {
        int index = static_cast<int>(wParam);
        if (!items.Erase(index))
            return LB_ERR;
        if (state->current == index)
            state->current = -1;
        else if (state->current > index)
            --state->current;
        changedItems();
        return items.Count();
    }
    case LB_RESETCONTENT:
        items.Clear();
        state->current = -1;
        state->top = 0;
        changedItems();
        return 0;
    case LB_GETCOUNT:
        return items.Count();
    case LB_GETTEXT:
        return items.CopyText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case LB_GETTEXTLEN:
        return items.TextLength(static_cast<int>(wParam));
    case LB_GETITEMDATA:
        return items.Data(static_cast<int>(wParam));
    case LB_SETITEMDATA:
        return items.SetData(static_cast<int>(wParam), lParam) ? 0 : LB_ERR;
    case LB_GETCURSEL:
        return IsMultiple(window) ? state->current
                                  : (items.Valid(state->current) ? state->current : LB_ERR);
    case LB_SETCURSEL: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        state->current = items.Valid(index) ? index : -1;
        EnsureVisible(window, *state, state->current);
        InvalidateRect(window, nullptr, TRUE);
        return state->current >= 0 ? state->current : LB_ERR;
    }
    case LB_GETSEL: {
        int index = static_cast<int>(wParam);
        if (!items.Valid(index))
            return LB_ERR;
        return IsMultiple(window) ? items.At(index).selected : index == state->current;
    }
    case LB_SETSEL: {
        auto index = static_cast<int>(lParam);
        if (index == -1) {
            for (int i = 0; i < items.Count(); ++i)
                items.At(i).selected = wParam != 0;
        } else if (items.Valid(index)) {
            items.At(index).selected = wParam != 0;
        } else {
            return LB_ERR;
        }
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case LB_FINDSTRING:
        return items.FindPrefix(static_cast<int>(static_cast<INT_PTR>(wParam)),
                                StringArgument(lParam));
    case LB_FINDSTRINGEXACT:
        return items.FindExact(static_cast<int>(static_cast<INT_PTR>(wParam)),
                               StringArgument(lParam));
    case LB_SELECTSTRING: {
        int index = items.FindPrefix(static_cast<int>(static_cast<INT_PTR>(wParam)),
                                     StringArgument(lParam));
        if (index >= 0) {
            state->current = index;
            EnsureVisible(window, *state, index);
            InvalidateRect(window, nullptr, TRUE);
        }
        return index;
    }
    case LB_GETTOPINDEX:
        return state->top;
    case LB_SETTOPINDEX:
        SetTop(window, *state, static_cast<int>(wParam));
        return 0;
    case LB_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (rect == nullptr || (!items.Valid(index) && index != 0))
            return LB_ERR;
        RECT client{};
        GetClientRect(window, &client);
        int y = (index - state->top) * state->itemHeight;
        *rect = RECT{0, y, client.right, y + state->itemHeight};
        return 1;
    }
    case LB_GETITEMHEIGHT:
        return state->itemHeight;
    case LB_ITEMFROMPOINT: {
        bool outside = false;
        int index = ItemAt(window, *state, GET_Y_LPARAM(lParam), &outside);
        return MAKELRESULT(static_cast<DWORD>(index), outside ? 1 : 0);
    }
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        bool outside = false;
        int index = ItemAt(window, *state, GET_Y_LPARAM(lParam), &outside);
        if (!outside)
            UserSelect(window, *state, index);
        state->tracking = !IsMultiple(window);
        if (state->tracking)
            SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (state->tracking) {
            bool outside = false;
            int index = ItemAt(window, *state, GET_Y_LPARAM(lParam), &outside);
            if (!outside && index != state->current)
                UserSelect(window, *state, index);
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->tracking) {
            state->tracking = false;
            ReleaseCapture();
        }
        return 0;
    case WM_CAPTURECHANGED:
        state->tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK:
        if (Notifies(window))
            CommandParent(window, LBN_DBLCLK);
        return 0;
    case WM_KEYDOWN:
        if (items.Count() > 0) {
            int current = state->current;
            std::optional<int> target =
                KeyTargetRow(wParam, current, items.Count(), VisibleRows(window, *state));
            if (target && (*target != current || current < 0))
                UserSelect(window, *state, *target);
        }
        return 0;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        if (std::optional<int> top =
                RequestedTop(message, wParam, state->top, VisibleRows(window, *state)))
            SetTop(window, *state, *top);
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        if (Notifies(window))
            CommandParent(window, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, TRUE);
        if (Notifies(window))
            CommandParent(window, LBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        state->itemHeight = std::max<int>(CharacterCell(state->font).cy, 1);
        changedItems();
        return 0;
    case WM_SIZE:
        UpdateScrollBar(window, *state);
        return 0;
    default:
        return CommonControlMessage(window, message, wParam, lParam, state->font,
                                    [&] { Paint(window, *state); });
    }
}

} // namespace vsp::ui
