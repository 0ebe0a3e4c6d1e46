// Scripted input: keys, characters and mouse actions delivered through the thread's queue.

#include "platform/ui/user_session.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dump.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <vector>

#include <cctype>
#include <cstring>

namespace vsp::ui {

namespace {

// A virtual key and whether Shift must be held to type a character with it.
struct KeyStroke {
    UINT key = 0;
    bool shift = false;
};

// The key that types a character on the US layout; key 0 when none does.
KeyStroke KeyOf(char character) {
    // Widened to unsigned so that a byte above 0x7F never reaches toupper as a negative value.
    auto c = static_cast<unsigned char>(character);
    if (c >= 'a' && c <= 'z')
        return {static_cast<UINT>(std::toupper(c)), false};
    if (c >= 'A' && c <= 'Z')
        return {c, true};
    if (c >= '0' && c <= '9')
        return {c, false};
    // A symbol's position in this string is the digit whose key types it with Shift: '@' sits at
    // 2, so it becomes key '2' shifted.
    const char* shifted = ")!@#$%^&*(";
    // The '\0' test is needed because strchr also finds the string's terminator and would
    // otherwise map a null character to a shifted key.
    if (const char* at = std::strchr(shifted, character); at != nullptr && character != '\0')
        return {static_cast<UINT>('0' + (at - shifted)), true};
    // US punctuation keys, each with its unshifted and shifted character and the platform's
    // virtual-key code.
    static constexpr struct {
        char plain;
        char shifted;
        UINT key;
    } kOem[] = {{';', ':', 0xBA},  {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
                {'.', '>', 0xBE},  {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
                {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
    for (const auto& oem : kOem) {
        if (character == oem.plain)
            return {oem.key, false};
        if (character == oem.shifted)
            return {oem.key, true};
    }
    // Carriage return and line feed both press Return, so "\r\n" presses it twice.
    switch (character) {
    case ' ':
        return {VK_SPACE, false};
    case '\r':
    case '\n':
        return {VK_RETURN, false};
    case '\t':
        return {VK_TAB, false};
    case '\b':
        return {VK_BACK, false};
    default:
        return {0, false};
    }
}

// The focused window, or the active one when nothing has the focus; when both are null, the
// keystroke is dropped.
HWND KeyboardTarget() {
    HWND focus = GetFocus();
    return focus != nullptr ? focus : GetActiveWindow();
}

void PostKey(UINT key, bool down) {
    HWND target = KeyboardTarget();
    if (target == nullptr)
        return;
    // Repeat count 1; on release, bits 30 and 31 are also set to mark the key as previously down
    // and now going up.
    LPARAM flags = down ? 1 : static_cast<LPARAM>(0xC0000001u);
    PostMessageA(target, down ? WM_KEYDOWN : WM_KEYUP, key, flags);
    // The loop runs after every message, so each key is translated and handled, and any focus
    // change it causes is in place before the next key is posted.
    PumpMessages();
}

void PostCharacter(char character) {
    HWND target = KeyboardTarget();
    if (target == nullptr)
        return;
    PostMessageA(target, WM_CHAR, static_cast<unsigned char>(character), 1);
    PumpMessages();
}

// GetKeyState's high bit means held; each held button or key adds its MK_ flag.
WPARAM MouseKeys() {
    WPARAM keys = 0;
    if ((GetKeyState(VK_LBUTTON) & 0x8000) != 0)
        keys |= MK_LBUTTON;
    if ((GetKeyState(VK_RBUTTON) & 0x8000) != 0)
        keys |= MK_RBUTTON;
    if ((GetKeyState(VK_SHIFT) & 0x8000) != 0)
        keys |= MK_SHIFT;
    if ((GetKeyState(VK_CONTROL) & 0x8000) != 0)
        keys |= MK_CONTROL;
    return keys;
}

// Delivers one mouse message at a point of a window as the system routes it: to the window
// that holds the capture, else to the window under the point (looking through transparent
// ones), as a client message or a non-client one by the window's hit test.
void PostMouse(UINT clientMessage, HWND window, POINT point, WPARAM extraKeys = 0) {
    // The cursor is moved to the click's screen point first, so the hit test and any cursor query
    // made during handling see that point.
    POINT screen = point;
    ClientToScreen(window, &screen);
    SetCursorPos(screen.x, screen.y);
    // While a window holds the capture, it gets the client message directly, with no hit test,
    // activation or WM_SETCURSOR.
    HWND capture = GetCapture();
    HWND target = capture;
    LRESULT hit = HTCLIENT;
    if (target == nullptr) {
        // Windows that answer HTTRANSPARENT let the mouse through to the ones below.
        std::vector<HWND> transparent;
        for (;;) {
            // Each pass skips the windows already found transparent. If no window lies at the
            // point, the given window takes a client hit. The search also stops once more than 64
            // transparent windows are collected.
            target = WindowFromPointExcept(screen, transparent);
            if (target == nullptr) {
                target = window;
                hit = HTCLIENT;
                break;
            }
            hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
            if (hit != HTTRANSPARENT || transparent.size() > 64)
                break;
            transparent.push_back(target);
        }
        // Only presses activate: the search climbs parents while the child style holds, then
        // activates that top-level window unless it is a tool window.
        if (clientMessage != WM_MOUSEMOVE && clientMessage != WM_LBUTTONUP &&
            clientMessage != WM_RBUTTONUP) {
            HWND top = target;
            while ((GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0 && GetParent(top) != nullptr)
                top = GetParent(top);
            if (GetActiveWindow() != top &&
                (GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0)
                SetActiveWindow(top);
        }
        SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<DWORD>(hit), clientMessage));
    }
    WPARAM keys = MouseKeys() | extraKeys;
    // A client hit, or any capture, posts the client message with the point in the target's client
    // coordinates; otherwise the non-client form carries the hit code and screen coordinates.
    if (hit == HTCLIENT || capture != nullptr) {
        POINT local = screen;
        ScreenToClient(target, &local);
        PostMessageA(target, clientMessage, keys, MAKELPARAM(local.x, local.y));
    } else {
        UINT message = 0;
        switch (clientMessage) {
        case WM_MOUSEMOVE:
            message = WM_NCMOUSEMOVE;
            break;
        case WM_LBUTTONDOWN:
            message = WM_NCLBUTTONDOWN;
            break;
        case WM_LBUTTONUP:
            message = WM_NCLBUTTONUP;
            break;
        case WM_LBUTTONDBLCLK:
            message = WM_NCLBUTTONDBLCLK;
            break;
        // Only moves and left-button messages have non-client forms here; a right-button press or
        // release outside a client area is not posted, and the loop does not run.
        default:
            return;
        }
        PostMessageA(target, message, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
    }
    PumpMessages();
}

// The middle of the client area: a 100 by 40 client area gives (50, 20).
POINT CentreOf(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // A drop-down combo box is its selection field until its list drops.
    char className[32] = {};
    GetClassNameA(window, className, sizeof(className));
    // The low two style bits hold the combo box's type. For any type except simple, the centre is
    // taken over the selection field's height only.
    if ((strcasecmp(className, WC_COMBOBOX) == 0 || strcasecmp(className, WC_COMBOBOXEX) == 0) &&
        (GetWindowLongA(window, GWL_STYLE) & 0x3) != CBS_SIMPLE)
        client.bottom = std::min<LONG>(client.bottom, kComboBoxFieldHeight);
    return POINT{client.right / 2, client.bottom / 2};
}

// Starts at the control's parent, so the control itself is never tested; null when no ancestor
// carries dialog state.
HWND DialogOf(HWND control) {
    for (HWND step = GetParent(control); step != nullptr; step = GetParent(step))
        if (DialogStateOf(step) != nullptr)
            return step;
    return nullptr;
}

// Where a user clicks a list view's row: its label, scrolled into view; false for no control or
// no such row.
bool RowPoint(HWND control, int row, POINT* point) {
    if (control == nullptr)
        return false;
    // The row is scrolled into view first, so the rectangle read next lies in the visible client
    // area.
    SendMessageA(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    // LVM_GETITEMRECT reads the kind of rectangle from left and then overwrites the whole record.
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    if (!SendMessageA(control, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                      reinterpret_cast<LPARAM>(&rect)))
        return false;
    *point = POINT{rect.left + 4, (rect.top + rect.bottom) / 2};
    return true;
}

} // namespace

HWND UserSession::Item(int id) const {
    // Pages and steps may share ids, with the window's own controls too: the visible control
    // wins, as a person reaches only what shows.
    HWND direct = GetDlgItem(m_window, id);
    // A visible direct child is taken at once; a hidden one is kept as a fallback while every
    // descendant is searched.
    if (direct != nullptr && IsWindowVisible(direct))
        return direct;
    struct Search {
        int id;
        HWND found;
        HWND visible;
    } search{id, nullptr, nullptr};
    // The callback records the first match of any visibility and stops the walk at the first
    // visible one by returning FALSE.
    EnumChildWindows(
        m_window,
        [](HWND child, LPARAM param) -> BOOL {
            auto* wanted = reinterpret_cast<Search*>(param);
            if (GetDlgCtrlID(child) != wanted->id)
                return TRUE;
            if (wanted->found == nullptr)
                wanted->found = child;
            if (!IsWindowVisible(child))
                return TRUE;
            wanted->visible = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.visible != nullptr)
        return search.visible;
    // When nothing visible matches, a hidden direct child comes before a hidden nested one.
    return direct != nullptr ? direct : search.found;
}

void UserSession::Click(int id) {
    if (HWND control = Item(id))
        Click(control);
}

void UserSession::Click(HWND control) {
    ClickAt(control, CentreOf(control));
}

void UserSession::ClickAt(HWND window, POINT point, UINT modifiers) {
    // Shift goes down before Control and they are released in reverse order, so the click's key
    // flags include them.
    if ((modifiers & kShift) != 0)
        PostKey(VK_SHIFT, true);
    if ((modifiers & kControl) != 0)
        PostKey(VK_CONTROL, true);
    PostMouse(WM_LBUTTONDOWN, window, point);
    PostMouse(WM_LBUTTONUP, window, point);
    if ((modifiers & kControl) != 0)
        PostKey(VK_CONTROL, false);
    if ((modifiers & kShift) != 0)
        PostKey(VK_SHIFT, false);
}

void UserSession::DoubleClickAt(HWND window, POINT point) {
    PostMouse(WM_LBUTTONDOWN, window, point);
    PostMouse(WM_LBUTTONUP, window, point);
    // Checked after the first release, so a window that took the capture on the press decides; the
    // second press becomes WM_LBUTTONDBLCLK only if that class has CS_DBLCLKS.
    HWND target = GetCapture() != nullptr ? GetCapture() : window;
    bool doubleClicks = (GetClassLongA(target, GCL_STYLE) & CS_DBLCLKS) != 0;
    PostMouse(doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, window, point);
    PostMouse(WM_LBUTTONUP, window, point);
}

void UserSession::RightClickAt(HWND window, POINT point) {
    PostMouse(WM_RBUTTONDOWN, window, point);
    PostMouse(WM_RBUTTONUP, window, point);
}

void UserSession::MouseDown(HWND window, POINT point) {
    PostMouse(WM_LBUTTONDOWN, window, point);
}

void UserSession::MouseMove(HWND window, POINT point) {
    PostMouse(WM_MOUSEMOVE, window, point);
}

void UserSession::MouseUp(HWND window, POINT point) {
    PostMouse(WM_LBUTTONUP, window, point);
}

void UserSession::Wheel(HWND window, int delta) {
    POINT screen = CentreOf(window);
    ClientToScreen(window, &screen);
    // The wheel message goes to the focused window rather than the one under the point, and the
    // cursor does not move.
    HWND target = GetFocus() != nullptr ? GetFocus() : window;
    // The delta is masked into the high word: -120 becomes 0xFF88 and reads back as -120.
    PostMessageA(target, WM_MOUSEWHEEL,
                 MAKEWPARAM(static_cast<DWORD>(MouseKeys()), static_cast<DWORD>(delta)),
                 MAKELPARAM(screen.x, screen.y));
    PumpMessages();
}

void UserSession::Focus(int id) {
    if (HWND control = Item(id))
        Focus(control);
}

void UserSession::Focus(HWND control) {
    // With lParam TRUE, wParam names the control, and the dialog manager moves the focus as it
    // does for tabbing.
    if (HWND dialog = DialogOf(control))
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    else
        SetFocus(control);
    PumpMessages();
}

void UserSession::Type(std::string_view text) {
    for (char character : text) {
        KeyStroke stroke = KeyOf(character);
        // A character with no key on the layout, such as a byte above 0x7F, is posted as WM_CHAR
        // alone.
        if (stroke.key == 0) {
            PostCharacter(character);
            continue;
        }
        // Shift is pressed only when the character needs it and it is not already held, so a Shift
        // the caller holds stays down.
        bool shiftDown = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        if (stroke.shift && !shiftDown)
            PostKey(VK_SHIFT, true);
        PostKey(stroke.key, true);
        PostKey(stroke.key, false);
        if (stroke.shift && !shiftDown)
            PostKey(VK_SHIFT, false);
    }
}

void UserSession::Key(UINT key, UINT modifiers) {
    if ((modifiers & kShift) != 0)
        PostKey(VK_SHIFT, true);
    if ((modifiers & kControl) != 0)
        PostKey(VK_CONTROL, true);
    PostKey(key, true);
    PostKey(key, false);
    if ((modifiers & kControl) != 0)
        PostKey(VK_CONTROL, false);
    if ((modifiers & kShift) != 0)
        PostKey(VK_SHIFT, false);
}

void UserSession::Fill(int id, std::string_view text) {
    HWND control = Item(id);
    if (control == nullptr)
        return;
    Focus(control);
    // Goes to whatever window holds the focus after Focus, which may not be the control itself;
    // the range 0 to -1 selects all of the text.
    SendMessageA(GetFocus(), EM_SETSEL, 0, -1);
    Type(text);
}

void UserSession::Check(int id, bool checked) {
    HWND control = Item(id);
    // At most three clicks, stopping as soon as the state matches; only BST_CHECKED counts as
    // checked, so an indeterminate box needs more clicks.
    for (int attempt = 0; control != nullptr && attempt < 3; ++attempt) {
        if ((SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked)
            return;
        Click(control);
    }
}

bool UserSession::Select(int id, std::string_view item) {
    HWND control = Item(id);
    if (control == nullptr)
        return false;
    std::string text(item);
    char className[32] = {};
    GetClassNameA(control, className, sizeof(className));
    if (strcasecmp(className, WC_COMBOBOX) == 0 || strcasecmp(className, WC_COMBOBOXEX) == 0) {
        // A start index of -1 searches the whole list.
        LRESULT index = SendMessageA(control, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text.c_str()));
        if (index == CB_ERR)
            return false;
        PostMessageA(control, kUserPickItem, static_cast<WPARAM>(index), 0);
        PumpMessages();
        return true;
    }
    LRESULT index = SendMessageA(control, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(text.c_str()));
    if (index == LB_ERR)
        return false;
    // The item is scrolled to the top, then clicked 2 pixels inside its left edge at its vertical
    // middle.
    SendMessageA(control, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    RECT rect{};
    SendMessageA(control, LB_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&rect));
    ClickAt(control, POINT{rect.left + 2, (rect.top + rect.bottom) / 2});
    return true;
}

void UserSession::SelectTab(int id, int index) {
    HWND control = Item(id);
    RECT rect{};
    // An index with no tab makes the rectangle query fail, and nothing is clicked.
    if (control == nullptr || !SendMessageA(control, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                                            reinterpret_cast<LPARAM>(&rect)))
        return;
    ClickAt(control, POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
}

void UserSession::ClickRow(int id, int row) {
    HWND control = Item(id);
    POINT point{};
    if (RowPoint(control, row, &point))
        ClickAt(control, point);
}

void UserSession::DoubleClickRow(int id, int row) {
    HWND control = Item(id);
    POINT point{};
    if (RowPoint(control, row, &point))
        DoubleClickAt(control, point);
}

std::string UserSession::Text(int id) const {
    HWND control = Item(id);
    if (control == nullptr)
        return std::string();
    int length = GetWindowTextLengthA(control);
    // One more byte for the terminator; the resize trims to the length actually copied if the text
    // turns out shorter than reported.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(control, text.data(), length + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool UserSession::IsEnabled(int id) const {
    HWND control = Item(id);
    return control != nullptr && IsWindowEnabled(control);
}

bool UserSession::IsVisible(int id) const {
    HWND control = Item(id);
    return control != nullptr && IsWindowVisible(control);
}

bool UserSession::IsChecked(int id) const {
    HWND control = Item(id);
    return control != nullptr && SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string UserSession::Dump() const {
    return DumpWindowTree(m_window);
}

} // namespace vsp::ui
