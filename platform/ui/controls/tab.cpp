// The tab control: one row of tabs with texts and data; a click or the Left and Right keys
// change the selection after TCN_SELCHANGING (which the parent may refuse) and announce it
// with TCN_SELCHANGE. TCM_SETCURSEL changes it silently.

#include "platform/ui/controls/control_support.h"

#include <algorithm>
#include <vector>

namespace vsp::ui {

namespace {

// All tabs share one row: the top is 2 pixels down and the height is 20. A tab's width is its
// character count times the font's character width, plus 12 pixels of padding.
constexpr int kTabTop = 2;
constexpr int kTabHeight = 20;
constexpr int kTabPadding = 12;

// The image index is stored and reported back but is never drawn.
struct Tab {
    std::string text;
    LPARAM data = 0;
    int image = -1;
};

// current is -1 when no tab is selected.
struct TabState : ControlState {
    std::vector<Tab> tabs;
    int current = -1;
    HFONT font = nullptr;
    bool focused = false;
};

// The x position starts at 2 and adds the widths of every earlier tab. Widths come from the
// character count, not from measured text. For example, with 8-pixel characters, "File" spans x
// 2..46 and a following "Edit" spans 46..90. index must be a valid tab.
RECT TabRect(const TabState& state, int index) {
    int characterWidth = CharacterCell(state.font).cx;
    int x = 2;
    for (int i = 0; i < index; ++i)
        x += static_cast<int>(state.tabs[static_cast<size_t>(i)].text.size()) * characterWidth +
             kTabPadding;
    int width =
        static_cast<int>(state.tabs[static_cast<size_t>(index)].text.size()) * characterWidth +
        kTabPadding;
    return RECT{x, kTabTop, x + width, kTabTop + kTabHeight};
}

// The first tab containing the point wins, and -1 means the point is on no tab.
int TabAt(const TabState& state, POINT point) {
    for (int i = 0; i < static_cast<int>(state.tabs.size()); ++i) {
        RECT rect = TabRect(state, i);
        if (PtInRect(&rect, point))
            return i;
    }
    return -1;
}

// Out-of-range indices and the current tab are ignored. A nonzero reply to TCN_SELCHANGING vetoes
// the change. The IsWindow check stops here if the handler destroyed the control. TCN_SELCHANGE is
// sent only after the new selection is stored.
void UserSelect(HWND window, TabState& state, int index) {
    if (index < 0 || index >= static_cast<int>(state.tabs.size()) || index == state.current)
        return;
    NMHDR header{};
    if (NotifyParent(window, TCN_SELCHANGING, &header) != 0 || !IsWindow(window))
        return;
    state.current = index;
    InvalidateRect(window, nullptr, TRUE);
    NMHDR changed{};
    NotifyParent(window, TCN_SELCHANGE, &changed);
}

void Paint(HWND window, TabState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    // The page body starts just under the tab row and is drawn with a raised edge.
    RECT body{0, kTabTop + kTabHeight, client.right, client.bottom};
    DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < static_cast<int>(state.tabs.size()); ++i) {
        RECT rect = TabRect(state, i);
        // The selected tab is grown by 2 pixels on every side, so it stands above its neighbours
        // and overlaps their borders.
        if (i == state.current)
            InflateRect(&rect, 2, 2);
        DrawEdge(dc, &rect, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
        DrawTextA(dc, state.tabs[static_cast<size_t>(i)].text.c_str(), -1, &rect,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // Only the selected tab shows the focus rectangle, and only while the control has focus.
        if (i == state.current && state.focused) {
            RECT focus = rect;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(dc, &focus);
        }
    }
    EndPaint(window, &paint);
}

bool ValidTab(const TabState& state, int index) {
    return index >= 0 && index < static_cast<int>(state.tabs.size());
}

// The tabs: adding, changing, reading and removing them.

LRESULT InsertTab(HWND window, TabState& state, int position, const TCITEMA* item) {
    if (item == nullptr)
        return -1;
    // Out-of-range positions are clamped: a negative position inserts at the front, and one past
    // the end appends.
    int index = std::clamp(position, 0, static_cast<int>(state.tabs.size()));
    Tab tab;
    // With TCIF_TEXT and a null pointer, the text stays empty.
    if ((item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr)
        tab.text = item->pszText;
    if ((item->mask & TCIF_PARAM) != 0)
        tab.data = item->lParam;
    if ((item->mask & TCIF_IMAGE) != 0)
        tab.image = item->iImage;
    state.tabs.insert(state.tabs.begin() + index, std::move(tab));
    // The first tab added to an empty selection becomes current. Inserting at or before the
    // current tab shifts the index, so the same tab stays selected. For example, with current at
    // 1, inserting at 0 makes current 2.
    if (state.current < 0)
        state.current = 0;
    else if (index <= state.current)
        ++state.current;
    InvalidateRect(window, nullptr, TRUE);
    return index;
}

LRESULT SetTab(HWND window, TabState& state, int index, const TCITEMA* item) {
    if (item == nullptr || !ValidTab(state, index))
        return FALSE;
    Tab& tab = state.tabs[static_cast<size_t>(index)];
    if ((item->mask & TCIF_TEXT) != 0)
        tab.text = item->pszText != nullptr ? item->pszText : "";
    if ((item->mask & TCIF_PARAM) != 0)
        tab.data = item->lParam;
    if ((item->mask & TCIF_IMAGE) != 0)
        tab.image = item->iImage;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

LRESULT GetTab(const TabState& state, int index, TCITEMA* item) {
    if (item == nullptr || !ValidTab(state, index))
        return FALSE;
    const Tab& tab = state.tabs[static_cast<size_t>(index)];
    // CopyTextToBuffer is bounded by the caller's cchTextMax.
    if ((item->mask & TCIF_TEXT) != 0)
        CopyTextToBuffer(tab.text, item->pszText, item->cchTextMax);
    if ((item->mask & TCIF_PARAM) != 0)
        item->lParam = tab.data;
    if ((item->mask & TCIF_IMAGE) != 0)
        item->iImage = tab.image;
    return TRUE;
}

LRESULT DeleteTab(HWND window, TabState& state, int index) {
    if (!ValidTab(state, index))
        return FALSE;
    state.tabs.erase(state.tabs.begin() + index);
    // Deleting the selected tab leaves no selection rather than moving to a neighbour. Tabs after
    // the deleted one shift down by one.
    if (state.current == index)
        state.current = -1;
    else if (state.current > index)
        --state.current;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// Without notifications: only the user's choice asks the parent.
LRESULT SetCurrent(HWND window, TabState& state, int index) {
    // TCM_SETCURSEL returns the previous selection, or -1 with no change for an invalid index.
    // This means the selection cannot be cleared through this message.
    int previous = state.current;
    if (!ValidTab(state, index))
        return -1;
    state.current = index;
    InvalidateRect(window, nullptr, TRUE);
    return previous;
}

std::optional<LRESULT> TabMessage(HWND window, TabState& state, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
    // For the item messages, wParam carries the tab index.
    auto index = static_cast<int>(wParam);
    switch (message) {
    case TCM_GETITEMCOUNT:
        return static_cast<int>(state.tabs.size());
    case TCM_INSERTITEMA:
        return InsertTab(window, state, index, reinterpret_cast<const TCITEMA*>(lParam));
    case TCM_SETITEMA:
        return SetTab(window, state, index, reinterpret_cast<const TCITEMA*>(lParam));
    case TCM_GETITEMA:
        return GetTab(state, index, reinterpret_cast<TCITEMA*>(lParam));
    case TCM_DELETEITEM:
        return DeleteTab(window, state, index);
    case TCM_DELETEALLITEMS:
        state.tabs.clear();
        state.current = -1;
        InvalidateRect(window, nullptr, TRUE);
        return TRUE;
    case TCM_GETCURSEL:
        return state.current;
    case TCM_SETCURSEL:
        return SetCurrent(window, state, index);
    default:
        return std::nullopt;
    }
}

// Geometry: where the tabs are, and the page area below them.

// With wParam set, the window rectangle for a page area; else the page area of a window.
LRESULT AdjustRect(WPARAM larger, RECT* rect) {
    if (rect == nullptr)
        return 0;
    // The page area starts 2 pixels below the tab row (2 + 20 + 2 = 24) and is inset 2 pixels on
    // the other sides. For example, a window of 0,0,200,150 gives a page of 2,24,198,148. A
    // nonzero wParam applies the reverse.
    int top = kTabTop + kTabHeight + 2;
    if (larger != 0) {
        rect->left -= 2;
        rect->top -= top;
        rect->right += 2;
        rect->bottom += 2;
    } else {
        rect->left += 2;
        rect->top += top;
        rect->right -= 2;
        rect->bottom -= 2;
    }
    return 0;
}

LRESULT HitTest(const TabState& state, TCHITTESTINFO* info) {
    if (info == nullptr)
        return -1;
    int index = TabAt(state, info->pt);
    info->flags = index < 0 ? 1 : 6; // TCHT_NOWHERE, TCHT_ONITEM
    return index;
}

std::optional<LRESULT> GeometryMessage(HWND window, TabState& state, UINT message, WPARAM wParam,
                                       LPARAM lParam) {
    switch (message) {
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        int index = static_cast<int>(wParam);
        if (rect == nullptr || !ValidTab(state, index))
            return FALSE;
        *rect = TabRect(state, index);
        return TRUE;
    }
    case TCM_HITTEST:
        return HitTest(state, reinterpret_cast<TCHITTESTINFO*>(lParam));
    case TCM_ADJUSTRECT:
        return AdjustRect(wParam, reinterpret_cast<RECT*>(lParam));
    case WM_NCHITTEST: {
        // Only the tabs themselves take the mouse; below the tabs it reaches what lies under
        // the control (the pages of a property sheet).
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window, &point);
        return TabAt(state, point) >= 0 ? HTCLIENT : HTTRANSPARENT;
    }
    default:
        return std::nullopt;
    }
}

// The user: a click on a tab or the Left and Right keys choose; focus and font.
std::optional<LRESULT> InputMessage(HWND window, TabState& state, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    switch (message) {
    case WM_LBUTTONDOWN: {
        // Clicks that miss every tab do nothing, not even taking focus.
        int index = TabAt(state, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (index >= 0) {
            SetFocus(window);
            UserSelect(window, state, index);
        }
        return 0;
    }
    case WM_KEYDOWN:
        // Left and Right move by one tab, and UserSelect drops moves past either end. With nothing
        // selected, Right chooses tab 0 and Left does nothing.
        if (wParam == VK_LEFT)
            UserSelect(window, state, state.current - 1);
        else if (wParam == VK_RIGHT)
            UserSelect(window, state, state.current + 1);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        state.focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETDLGCODE:
        // Asking for arrow keys keeps the dialog manager from using Left and Right to move between
        // controls.
        return DLGC_WANTARROWS;
    case WM_SETFONT:
        state.font = reinterpret_cast<HFONT>(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return std::nullopt;
    }
}

// The three message groups each answer only their own messages and return nullopt for the rest.
constexpr std::array<MessageGroup<TabState>, 3> kMessageGroups = {TabMessage, GeometryMessage,
                                                                  InputMessage};

} // namespace

LRESULT TabProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Message routing and painting are handed to ControlProcedure together with this control's
    // groups and Paint.
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
