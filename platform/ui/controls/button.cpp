// The button control: push buttons, check boxes, radio buttons, group boxes and owner-drawn
// buttons, pressed by the mouse or the space bar.

#include "platform/ui/controls/control_support.h"

#include <vector>

namespace vsp::ui {

namespace {

// Per-window button state. check is the BST_ value, 0 to 2. pushed is the drawn pressed look.
// mouseDown and spaceDown record which input began the press, so only the matching release clicks.
// focused drives the focus rectangle and BST_FOCUS. image is stored and returned for BM_SETIMAGE
// and BM_GETIMAGE but not drawn by Paint.
struct ButtonState : ControlState {
    HFONT font = nullptr;
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool mouseDown = false;
    bool spaceDown = false;
    HANDLE image = nullptr;
};

// The whole type field. Compare it with == and never test single bits, since types share bits.
DWORD TypeOf(HWND window) {
    return StyleOf(window) & BS_TYPEMASK;
}

bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheck(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}

// Clicking an automatic radio button checks it and clears the others of its group.
void CheckInGroup(HWND window) {
    // Collects the parent's children in window order, then walks back from this button to the
    // nearest sibling with WS_GROUP and forward to just before the next one. With children
    // A(WS_GROUP), B, C, D(WS_GROUP) and C clicked, first is A and last is D, so A, B and C form
    // the group.
    HWND parent = GetParent(window);
    std::vector<HWND> siblings;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        siblings.push_back(child);
    size_t at = 0;
    while (at < siblings.size() && siblings[at] != window)
        ++at;
    size_t first = at;
    while (first > 0 && (StyleOf(siblings[first]) & WS_GROUP) == 0)
        --first;
    size_t last = at + 1;
    while (last < siblings.size() && (StyleOf(siblings[last]) & WS_GROUP) == 0)
        ++last;
    for (size_t i = first; i < last; ++i) {
        if (siblings[i] == window)
            continue;
        char name[16] = {};
        GetClassNameA(siblings[i], name, sizeof(name));
        // Only automatic radio buttons of the button class are cleared. Plain radio buttons and
        // other controls in the group keep their state.
        if (strcasecmp(name, WC_BUTTON) == 0 &&
            (StyleOf(siblings[i]) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessageA(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
    // The clicked button is checked last, through its own BM_SETCHECK, so SetCheck repaints it
    // when its check changes.
    SendMessageA(window, BM_SETCHECK, BST_CHECKED, 0);
}

void Clicked(HWND window, ButtonState& state) {
    switch (TypeOf(window)) {
    case BS_AUTOCHECKBOX:
        SendMessageA(window, BM_SETCHECK, state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED,
                     0);
        break;
    case BS_AUTO3STATE:
        // Cycles 0 to 1 to 2 and back to 0: unchecked, checked, indeterminate.
        SendMessageA(window, BM_SETCHECK, (state.check + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON:
        CheckInGroup(window);
        break;
    default:
        break;
    }
    // BN_CLICKED reaches the parent after any automatic check change, so its handler reads the new
    // check.
    CommandParent(window, BN_CLICKED);
}

void Paint(HWND window, ButtonState& state) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    DWORD type = TypeOf(window);
    bool enabled = IsWindowEnabled(window);
    // The parent draws owner-drawn buttons. It gets WM_DRAWITEM with this paint DC and the client
    // rectangle, and the button reports only pushed, focus and disabled as ODS_ bits.
    if (type == BS_OWNERDRAW) {
        UINT itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                         (enabled ? 0 : ODS_DISABLED);
        DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(window)),
                            0,          ODA_DRAWENTIRE,
                            itemState,  window,
                            dc,         client,
                            0};
        SendMessageA(GetParent(window), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        EndPaint(window, &paint);
        return;
    }
    bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    // Push buttons ask the parent with WM_CTLCOLORBTN and other types with WM_CTLCOLORSTATIC. The
    // returned brush only fills check and radio buttons.
    HBRUSH brush = ParentColours(window, dc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
    SelectObject(dc, state.font != nullptr ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::string text = TextOf(window);
    if (push) {
        DrawFrameControl(dc, &client, DFC_BUTTON,
                         DFCS_BUTTONPUSH | (state.pushed ? DFCS_PUSHED : 0) |
                             (enabled ? 0 : DFCS_INACTIVE));
        // A default push button gets an extra black frame over its 3-D edge.
        if (type == BS_DEFPUSHBUTTON)
            FrameRect(dc, &client, GetStockObject(BLACK_BRUSH));
        DrawTextA(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (state.focused) {
            RECT focus = client;
            InflateRect(&focus, -4, -4);
            DrawFocusRect(dc, &focus);
        }
    } else if (type == BS_GROUPBOX) {
        SIZE cell = CharacterCell(state.font);
        // The etched frame starts half a character cell down, level with the middle of the caption
        // line. A 16-pixel cell puts the frame's top at y 8.
        RECT frame{0, cell.cy / 2, client.right, client.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        RECT caption{8, 0, client.right - 8, cell.cy};
        DrawTextA(dc, text.c_str(), -1, &caption, DT_SINGLELINE);
    } else {
        if (brush != nullptr)
            FillRect(dc, &client, brush);
        // The mark is a fixed 13-pixel square centred vertically. A 25-pixel-high client gives y 6
        // to 19, and the label starts at x 17.
        int box = 13;
        RECT mark{0, (client.bottom - box) / 2, box, (client.bottom - box) / 2 + box};
        DrawFrameControl(dc, &mark, DFC_BUTTON,
                         (IsRadio(type) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) |
                             (state.check != BST_UNCHECKED ? DFCS_CHECKED : 0) |
                             (enabled ? 0 : DFCS_INACTIVE));
        RECT label{box + 4, 0, client.right, client.bottom};
        DrawTextA(dc, text.c_str(), -1, &label, DT_SINGLELINE | DT_VCENTER);
    }
    EndPaint(window, &paint);
}

// Owner-drawn buttons answer like ordinary push buttons, group boxes as static, and check boxes
// and other types as DLGC_BUTTON alone.
LRESULT DialogCode(DWORD type) {
    switch (type) {
    case BS_DEFPUSHBUTTON:
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
        return DLGC_STATIC;
    default:
        return DLGC_BUTTON;
    }
}

// Only check boxes and radio buttons keep a check; other types ignore it. Indeterminate on a
// two-state type becomes checked. The button repaints only when the value actually changes.
LRESULT SetCheck(HWND window, ButtonState& state, UINT check) {
    const DWORD type = TypeOf(window);
    if (!IsCheck(type) && !IsRadio(type))
        return 0;
    if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE)
        check = BST_CHECKED;
    if (check != state.check) {
        state.check = check;
        InvalidateRect(window, nullptr, TRUE);
    }
    return 0;
}

// The button messages: check, state, style, image and a programmed click.
std::optional<LRESULT> ButtonMessage(HWND window, ButtonState& state, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
    const DWORD type = TypeOf(window);
    switch (message) {
    case WM_GETDLGCODE:
        return DialogCode(type);
    case BM_GETCHECK:
        return IsCheck(type) || IsRadio(type) ? state.check : BST_UNCHECKED;
    case BM_SETCHECK:
        // Masking with 3 keeps only the check bits. wParam 5 (checked with the pushed bit) sets
        // checked.
        return SetCheck(window, state, static_cast<UINT>(wParam) & 3);
    case BM_GETSTATE:
        // A checked, focused, unpushed button answers 1 | 8 = 9.
        return state.check | (state.pushed ? BST_PUSHED : 0) | (state.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Changes only the pressed look; no click follows.
        state.pushed = wParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        // Replaces the low word of the style with the new button style and keeps the window styles
        // in the high word. A nonzero lParam asks for a repaint.
        SetWindowLongA(window, GWL_STYLE,
                       static_cast<LONG_PTR>((StyleOf(window) & ~0xFFFFu) | LOWORD(wParam)));
        if (lParam != 0)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(window) && IsWindowVisible(window))
            Clicked(window, state);
        return 0;
    case BM_SETIMAGE: {
        // The previous handle is returned to the caller and is not freed here.
        HANDLE previous = state.image;
        state.image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(window, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(previous);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(state.image);
    default:
        return std::nullopt;
    }
}

// Group boxes never press. Capture keeps the mouse messages coming here until the release, even
// outside the button.
LRESULT LeftButtonDown(HWND window, ButtonState& state) {
    if (TypeOf(window) == BS_GROUPBOX)
        return 0;
    SetFocus(window);
    SetCapture(window);
    state.mouseDown = true;
    state.pushed = true;
    InvalidateRect(window, nullptr, TRUE);
    return 0;
}

LRESULT LeftButtonUp(HWND window, ButtonState& state) {
    if (!state.mouseDown)
        return 0;
    // mouseDown is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes finds no
    // press to cancel. The click fires only if the pointer was still inside and the window still
    // exists.
    state.mouseDown = false;
    bool wasPushed = state.pushed;
    state.pushed = false;
    ReleaseCapture();
    InvalidateRect(window, nullptr, TRUE);
    if (wasPushed && IsWindow(window))
        Clicked(window, state);
    return 0;
}

// The mouse: a press pushes the button, the release inside it clicks.
std::optional<LRESULT> MouseMessage(HWND window, ButtonState& state, UINT message, WPARAM,
                                    LPARAM lParam) {
    const DWORD type = TypeOf(window);
    switch (message) {
    case WM_NCHITTEST:
        // A group box frames other controls: the mouse goes through it to them.
        if (type == BS_GROUPBOX)
            return HTTRANSPARENT;
        return std::nullopt;
    case WM_LBUTTONDBLCLK:
        // Radio, owner-drawn and BS_NOTIFY buttons report double clicks. Others treat the second
        // click as a new press, so two fast clicks give two BN_CLICKED.
        if (IsRadio(type) || type == BS_OWNERDRAW || (StyleOf(window) & BS_NOTIFY) != 0) {
            CommandParent(window, BN_DOUBLECLICKED);
            return 0;
        }
        return LeftButtonDown(window, state);
    case WM_LBUTTONDOWN:
        return LeftButtonDown(window, state);
    case WM_MOUSEMOVE:
        // While held, pushed follows whether the pointer is inside. Dragging out and releasing
        // there cancels the click, and the button repaints only on a change.
        if (state.mouseDown) {
            RECT client{};
            GetClientRect(window, &client);
            bool inside = PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (inside != state.pushed) {
                state.pushed = inside;
                InvalidateRect(window, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP:
        return LeftButtonUp(window, state);
    case WM_CAPTURECHANGED:
        // lParam names the window gaining capture. Losing capture to another window cancels the
        // press without a click.
        if (state.mouseDown && reinterpret_cast<HWND>(lParam) != window) {
            state.mouseDown = false;
            state.pushed = false;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    default:
        return std::nullopt;
    }
}

// Losing focus cancels a press from either input so no click fires later. Capture is released only
// if the mouse held it.
LRESULT KillFocus(HWND window, ButtonState& state) {
    state.focused = false;
    state.spaceDown = false;
    if (state.mouseDown) {
        state.mouseDown = false;
        ReleaseCapture();
    }
    state.pushed = false;
    InvalidateRect(window, nullptr, TRUE);
    if ((StyleOf(window) & BS_NOTIFY) != 0)
        CommandParent(window, BN_KILLFOCUS);
    return 0;
}

// The keyboard (the space bar clicks), focus, enabling and the text.
std::optional<LRESULT> KeyAndFocusMessage(HWND window, ButtonState& state, UINT message,
                                          WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        // The space bar presses on key down; repeated key downs while it is held keep it pressed.
        if (wParam == VK_SPACE && TypeOf(window) != BS_GROUPBOX) {
            state.spaceDown = true;
            state.pushed = true;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        // The click fires on release only if the press began here with the space bar. A focus loss
        // in between has cleared spaceDown.
        if (wParam == VK_SPACE && state.spaceDown) {
            state.spaceDown = false;
            state.pushed = false;
            InvalidateRect(window, nullptr, TRUE);
            Clicked(window, state);
        }
        return 0;
    case WM_CHAR:
        // Characters, the space among them, are consumed here rather than passed on.
        return 0;
    case WM_SETFOCUS:
        state.focused = true;
        InvalidateRect(window, nullptr, TRUE);
        if ((StyleOf(window) & BS_NOTIFY) != 0)
            CommandParent(window, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        return KillFocus(window, state);
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_SETTEXT: {
        // The default procedure stores the text, and the repaint shows it.
        LRESULT result = DefWindowProcA(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return result;
    }
    default:
        return std::nullopt;
    }
}

constexpr std::array<MessageGroup<ButtonState>, 3> kMessageGroups = {ButtonMessage, MouseMessage,
                                                                     KeyAndFocusMessage};

} // namespace

LRESULT ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ControlProcedure(window, message, wParam, lParam, kMessageGroups, &Paint);
}

} // namespace vsp::ui
