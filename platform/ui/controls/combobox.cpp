// The combo box: a list of items with data and one selection, shown as a drop-down list or,
// with CBS_DROPDOWN and CBS_SIMPLE, with an edit field (child id 1001) for free text. Picking an
// item (a click in the drop-down list, or the arrow keys) sends CBN_SELCHANGE and, from the
// drop-down, CBN_SELENDOK and CBN_CLOSEUP.

#include "platform/ui/controls/control_support.h"
#include "platform/ui/controls/item_list.h"
#include "platform/ui/image_list.h"
#include "platform/ui/user_session.h"

#include <algorithm>
#include <strings.h>

namespace vsp::ui {

namespace {

// Child id given to the edit field at creation. Its notifications are matched by window handle
// instead.
constexpr int kEditId = 1001;
// Width of the drop arrow at the right. The edit field and the selection label end before it.
constexpr int kButtonWidth = 16;

// current is the selected index or -1, shifted on insertion and deletion. edit exists only for the
// simple and drop-down kinds. dropped says whether the list is open, which also changes hit
// testing.
struct ComboBoxState : ControlState {
    ItemList items;
    int current = -1;
    HWND edit = nullptr;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr; // the extended combo box's; not owned
    bool dropped = false;
    bool focused = false;
};

// The two low style bits: 1 simple, 2 drop-down, 3 drop-down list.
DWORD KindOf(HWND window) {
    return StyleOf(window) & 0x3;
}

// Puts the selected item's text, or empty text with no selection, into the edit field. Without a
// field, Paint draws the item itself.
void ShowSelection(HWND window, ComboBoxState& state) {
    if (state.edit != nullptr) {
        std::string text =
            state.items.Valid(state.current) ? state.items.At(state.current).text : "";
        SetWindowTextA(state.edit, text.c_str());
    }
    InvalidateRect(window, nullptr, TRUE);
}

// Invalid indices do nothing. From the list, the parent sees CBN_DROPDOWN, CBN_SELCHANGE only when
// the index changes, CBN_SELENDOK and CBN_CLOSEUP, with dropped true between them. From the
// keyboard it sees only CBN_SELCHANGE.
void Pick(HWND window, ComboBoxState& state, int index, bool fromList) {
    if (!state.items.Valid(index))
        return;
    if (fromList) {
        state.dropped = true;
        CommandParent(window, CBN_DROPDOWN);
    }
    bool changed = index != state.current;
    state.current = index;
    ShowSelection(window, state);
    if (changed)
        CommandParent(window, CBN_SELCHANGE);
    if (fromList) {
        CommandParent(window, CBN_SELENDOK);
        state.dropped = false;
        CommandParent(window, CBN_CLOSEUP);
    }
}

void Paint(HWND window, ComboBoxState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = ParentColours(window, dc, WM_CTLCOLOREDIT);
    if (brush != nullptr)
        FillRect(dc, &client, brush);
    DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT);
    // A 120 by 21 client puts the arrow at x 102 to 118 and y 2 to 19.
    RECT button{client.right - kButtonWidth - 2, 2, client.right - 2, client.bottom - 2};
    DrawFrameControl(dc, &button, DFC_SCROLL,
                     DFCS_SCROLLCOMBOBOX | (state.dropped ? DFCS_PUSHED : 0));
    // With an edit field the child shows the text. Otherwise the selected item is drawn here,
    // highlighted while the control has focus.
    if (state.edit == nullptr && state.items.Valid(state.current)) {
        SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
        RECT label{4, 0, button.left, client.bottom};
        if (state.focused) {
            FillRect(dc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        SetBkMode(dc, TRANSPARENT);
        const int image = state.items.At(state.current).image;
        // With an image list from CBEM_SETIMAGELIST and an item image of 0 or more, the icon is
        // centred as if 16 pixels high and the text moves 18 pixels right.
        if (state.images != nullptr && image >= 0) {
            ImageList_Draw(state.images, image, dc, label.left, (client.bottom - 16) / 2,
                           ILD_TRANSPARENT);
            label.left += 18;
        }
        DrawTextA(dc, state.items.At(state.current).text.c_str(), -1, &label,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    EndPaint(window, &paint);
}

// The list: adding, removing, finding and picking items, and the drop-down.

LRESULT AddString(HWND window, ComboBoxState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    // CB_ADDSTRING appends, or inserts in sorted place under CBS_SORT. CB_INSERTSTRING places the
    // text at wParam. With current 2 and an insertion at 1, current becomes 3; -1 stays -1.
    std::string text = StringArgument(lParam);
    int index = message == CB_ADDSTRING
                    ? state.items.Add(text, (StyleOf(window) & CBS_SORT) != 0)
                    : state.items.Insert(static_cast<int>(static_cast<INT_PTR>(wParam)), text);
    if (index < 0)
        return CB_ERR;
    if (state.current >= index)
        ++state.current;
    return index;
}

LRESULT DeleteString(HWND window, ComboBoxState& state, int index) {
    // Deleting the selected item clears the selection and empties the field. Deleting before it
    // shifts current down: current 3, delete 1, current 2. The answer is the remaining count.
    if (!state.items.Erase(index))
        return CB_ERR;
    if (state.current == index) {
        state.current = -1;
        ShowSelection(window, state);
    } else if (state.current > index) {
        --state.current;
    }
    return state.items.Count();
}

LRESULT SelectString(HWND window, ComboBoxState& state, int start, LPCSTR text) {
    // Without a match the selection stays, and FindPrefix's answer is returned unchanged.
    int index = state.items.FindPrefix(start, text);
    if (index >= 0) {
        state.current = index;
        ShowSelection(window, state);
    }
    return index;
}

LRESULT ShowDropDown(HWND window, ComboBoxState& state, bool show) {
    // Notifies and repaints only on a real change, and answers TRUE either way.
    if (show != state.dropped) {
        state.dropped = show;
        CommandParent(window, state.dropped ? CBN_DROPDOWN : CBN_CLOSEUP);
        InvalidateRect(window, nullptr, TRUE);
    }
    return TRUE;
}

std::optional<LRESULT> ListMessage(HWND window, ComboBoxState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    ItemList& items = state.items;
    // Read as a signed int so that -1 survives the cast.
    auto start = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
        return AddString(window, state, message, wParam, lParam);
    case CB_DELETESTRING:
        return DeleteString(window, state, static_cast<int>(wParam));
    case CB_RESETCONTENT:
        items.Clear();
        state.current = -1;
        ShowSelection(window, state);
        return CB_OKAY;
    case CB_GETCOUNT:
        return items.Count();
    case CB_GETCURSEL:
        return items.Valid(state.current) ? state.current : CB_ERR;
    case CB_SETCURSEL:
        // An invalid index, -1 included, clears the selection and answers CB_ERR.
        state.current = items.Valid(start) ? start : -1;
        ShowSelection(window, state);
        return state.current >= 0 ? state.current : CB_ERR;
    case CB_GETLBTEXT:
        return items.CopyText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case CB_GETLBTEXTLEN:
        return items.TextLength(static_cast<int>(wParam));
    case CB_GETITEMDATA:
        return items.Data(static_cast<int>(wParam));
    case CB_SETITEMDATA:
        return items.SetData(static_cast<int>(wParam), lParam) ? CB_OKAY : CB_ERR;
    case CB_FINDSTRING:
        return items.FindPrefix(start, StringArgument(lParam));
    case CB_FINDSTRINGEXACT:
        return items.FindExact(start, StringArgument(lParam));
    case CB_SELECTSTRING:
        return SelectString(window, state, start, StringArgument(lParam));
    case CB_SHOWDROPDOWN:
        return ShowDropDown(window, state, wParam != 0);
    case CB_GETDROPPEDSTATE:
        return state.dropped ? TRUE : FALSE;
    // Carries the picked index in wParam and runs Pick's full drop-down notification sequence.
    case kUserPickItem:
        Pick(window, state, static_cast<int>(wParam), true);
        return 0;
    default:
        return std::nullopt;
    }
}

// The text: the edit field's (made on WM_CREATE), or the selected item's without one.

void CreateEditField(HWND window, ComboBoxState& state) {
    // A drop-down list has no free text, so it gets no field. The field sits 2 pixels in and left
    // of the arrow, clamped at 0: a 120 by 21 client gives 100 by 17.
    if (KindOf(window) == CBS_DROPDOWNLIST)
        return;
    RECT client{};
    GetClientRect(window, &client);
    state.edit = CreateWindowExA(
        0, WC_EDIT, "",
        WS_CHILD | WS_VISIBLE | ((StyleOf(window) & CBS_AUTOHSCROLL) != 0 ? ES_AUTOHSCROLL : 0), 2,
        2, std::max<int>(client.right - kButtonWidth - 4, 0), std::max<int>(client.bottom - 4, 0),
        window, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(kEditId)), nullptr, nullptr);
}

LRESULT GetText(ComboBoxState& state, UINT message, WPARAM wParam, LPARAM lParam) {
    // With an edit field, the text and its length are the field's. Otherwise they are the selected
    // item's, empty with no selection, copied into lParam with wParam as the buffer size.
    if (state.edit != nullptr)
        return SendMessageA(state.edit, message, wParam, lParam);
    std::string text = state.items.Valid(state.current) ? state.items.At(state.current).text : "";
    if (message == WM_GETTEXTLENGTH)
        return static_cast<LRESULT>(text.size());
    return CopyTextToBuffer(text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
}

// The edit field's notifications, passed on as the combo box's own.
void EditFieldNotice(HWND window, ComboBoxState& state, WORD code) {
    switch (code) {
    case EN_CHANGE:
        CommandParent(window, CBN_EDITCHANGE);
        break;
    case EN_UPDATE:
        CommandParent(window, CBN_EDITUPDATE);
        break;
    case EN_SETFOCUS:
        state.focused = true;
        CommandParent(window, CBN_SETFOCUS);
        break;
    case EN_KILLFOCUS:
        state.focused = false;
        CommandParent(window, CBN_KILLFOCUS);
        break;
    default:
        break;
    }
}

std::optional<LRESULT> TextMessage(HWND window, ComboBoxState& state, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreateEditField(window, state);
        return 0;
    case CB_LIMITTEXT:
        if (state.edit != nullptr)
            SendMessageA(state.edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        return state.edit != nullptr ? SendMessageA(state.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (state.edit == nullptr)
            return CB_ERR;
        // lParam packs the start in its low word and the end in its high word, each sign-extended
        // through SHORT. lParam 0xFFFF0000 selects from 0 to -1.
        SendMessageA(
            state.edit, EM_SETSEL,
            static_cast<WPARAM>(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))),
            static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
        return TRUE;
    case WM_SETTEXT:
        // With a field any text is accepted. Without one the text must match an item exactly, and
        // the answer only reports that; the selection does not change.
        if (state.edit != nullptr)
            return SetWindowTextA(state.edit, StringArgument(lParam));
        return state.items.FindExact(-1, StringArgument(lParam)) >= 0 ? TRUE : CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return GetText(state, message, wParam, lParam);
    case WM_COMMAND:
        // The null check stops a command whose lParam is 0 from matching a missing field. Commands
        // from other children are answered 0.
        if (reinterpret_cast<HWND>(lParam) == state.edit && state.edit != nullptr)
            EditFieldNotice(window, state, HIWORD(wParam));
        return 0;
    default:
        return std::nullopt;
    }
}

// The keyboard (the arrows pick), the mouse, focus, enabling and the font.

LRESULT KeyDown(HWND window, ComboBoxState& state, WPARAM key) {
    // Up and Home stop at 0, Down and End at the last item, and other keys change nothing. With no
    // selection, Up or Down picks 0. With no items, Valid drops the move.
    int target = state.current;
    if (key == VK_UP)
        target = std::max(state.current - 1, 0);
    else if (key == VK_DOWN)
        target = std::min(state.current + 1, state.items.Count() - 1);
    else if (key == VK_HOME)
        target = 0;
    else if (key == VK_END)
        target = state.items.Count() - 1;
    if (target != state.current && state.items.Valid(target))
        Pick(window, state, target, false);
    return 0;
}

LRESULT SetFocusMessage(HWND window, ComboBoxState& state) {
    // Focus passes straight to the field with all its text selected. The field's EN_SETFOCUS then
    // sets focused and sends CBN_SETFOCUS.
    if (state.edit != nullptr) {
        SetFocus(state.edit);
        SendMessageA(state.edit, EM_SETSEL, 0, -1);
        return 0;
    }
    state.focused = true;
    InvalidateRect(window, nullptr, TRUE);
    CommandParent(window, CBN_SETFOCUS);
    return 0;
}

std::optional<LRESULT> InputMessage(HWND window, ComboBoxState& state, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        return KeyDown(window, state, wParam);
    case WM_NCHITTEST: {
        // Below the field of a closed drop-down list there is no combo box to click.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(window, &point);
        // Simple combo boxes always take the click. A closed drop-down 100 pixels tall answers
        // HTTRANSPARENT at y 30, letting the control below receive it.
        if (KindOf(window) != CBS_SIMPLE && !state.dropped && point.y >= kComboBoxFieldHeight)
            return HTTRANSPARENT;
        return HTCLIENT;
    }
    case WM_LBUTTONDOWN:
        SetFocus(window);
        return 0;
    case WM_SETFOCUS:
        return SetFocusMessage(window, state);
    case WM_KILLFOCUS:
        // With an edit field, the field's EN_KILLFOCUS reports the loss instead.
        if (state.edit == nullptr) {
            state.focused = false;
            InvalidateRect(window, nullptr, TRUE);
            CommandParent(window, CBN_KILLFOCUS);
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ENABLE:
        if (state.edit != nullptr)
            EnableWindow(state.edit, wParam != 0);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SETFONT:
        // The font is kept for drawing the selection and passed on to the field with the same
        // redraw flag.
        state.font = reinterpret_cast<HFONT>(wParam);
        if (state.edit != nullptr)
            SendMessageA(state.edit, WM_SETFONT, wParam, lParam);
        return 0;
    default:
        return std::nullopt;
    }
}

// The extended combo box's items and image list.

LRESULT InsertItem(HWND window, ComboBoxState& state, const COMBOBOXEXITEMA* item) {
    if (item == nullptr)
        return -1;
    // Text is taken only with CBEIF_TEXT. The selection shifts as in AddString. selectedImage
    // defaults to the item's image when no separate one is given.
    std::string text = (item->mask & CBEIF_TEXT) != 0 && item->pszText != nullptr
                           ? std::string(item->pszText)
                           : std::string();
    int index = state.items.Insert(static_cast<int>(item->iItem), std::move(text));
    if (index < 0)
        return -1;
    if (state.current >= index)
        ++state.current;
    ItemList::Item& added = state.items.At(index);
    if ((item->mask & CBEIF_IMAGE) != 0)
        added.image = item->iImage;
    added.selectedImage =
        (item->mask & CBEIF_SELECTEDIMAGE) != 0 ? item->iSelectedImage : added.image;
    if ((item->mask & CBEIF_LPARAM) != 0)
        added.data = item->lParam;
    InvalidateRect(window, nullptr, TRUE);
    return index;
}

LRESULT GetItem(ComboBoxState& state, COMBOBOXEXITEMA* item) {
    if (item == nullptr)
        return FALSE;
    // -1 asks for the selected item, as the edit field shows it.
    const int index = item->iItem == -1 ? state.current : static_cast<int>(item->iItem);
    if (!state.items.Valid(index))
        return FALSE;
    const ItemList::Item& found = state.items.At(index);
    // Text is copied only when asked for and there is a nonempty buffer to receive it.
    if ((item->mask & CBEIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0)
        CopyTextToBuffer(found.text, item->pszText, item->cchTextMax);
    if ((item->mask & CBEIF_IMAGE) != 0)
        item->iImage = found.image;
    if ((item->mask & CBEIF_SELECTEDIMAGE) != 0)
        item->iSelectedImage = found.selectedImage;
    if ((item->mask & CBEIF_LPARAM) != 0)
        item->lParam = found.data;
    return TRUE;
}

LRESULT SetItem(HWND window, ComboBoxState& state, const COMBOBOXEXITEMA* item) {
    if (item == nullptr)
        return FALSE;
    // Same -1 rule as GetItem. Only the fields named in mask change.
    const int index = item->iItem == -1 ? state.current : static_cast<int>(item->iItem);
    if (!state.items.Valid(index))
        return FALSE;
    ItemList::Item& changed = state.items.At(index);
    if ((item->mask & CBEIF_TEXT) != 0 && item->pszText != nullptr)
        changed.text = item->pszText;
    if ((item->mask & CBEIF_IMAGE) != 0)
        changed.image = item->iImage;
    if ((item->mask & CBEIF_SELECTEDIMAGE) != 0)
        changed.selectedImage = item->iSelectedImage;
    if ((item->mask & CBEIF_LPARAM) != 0)
        changed.data = item->lParam;
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

std::optional<LRESULT> ExtendedMessage(HWND window, ComboBoxState& state, UINT message,
                                       WPARAM wParam, LPARAM lParam) {
    // Only the extended class knows these: WM_USER messages mean nothing to a plain one.
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    // The class is checked on every message, since one procedure serves both plain and extended
    // combo boxes.
    if (strcasecmp(className, WC_COMBOBOXEX) != 0)
        return std::nullopt;
    switch (message) {
    case CBEM_SETIMAGELIST: {
        // Returns the previous list to the caller. Neither list is owned or destroyed here.
        HIMAGELIST former = state.images;
        state.images = reinterpret_cast<HIMAGELIST>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(former);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(state.images);
    case CBEM_INSERTITEMA:
        return InsertItem(window, state, reinterpret_cast<const COMBOBOXEXITEMA*>(lParam));
    case CBEM_GETITEMA:
        return GetItem(state, reinterpret_cast<COMBOBOXEXITEMA*>(lParam));
    case CBEM_SETITEMA:
        return SetItem(window, state, reinterpret_cast<const COMBOBOXEXITEMA*>(lParam));
    default:
        return std::nullopt;
    }
}

constexpr std::array<MessageGroup<ComboBoxState>, 4> kMessageGroups = {
    ExtendedMessage, ListMessage, TextMessage, InputMessage};

} // namespace

LRESULT ComboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
