// The default window procedure: what a window does with a message its own procedure leaves.

#include "platform/ui/control_colour_messages.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/text_buffer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

using namespace vsp::ui;

namespace {

// Supplies the fallback handling for messages a window procedure passes on: DefWindowProcA offers
// each message to five handler groups in turn and returns the first answer, or 0 if none answers.
// Window text lives in the window record under UserLock. Painting validates and erases with the
// class brush. Mouse handling hit-tests the frame, turns scroll-bar clicks into scroll messages
// and forwards wheel, help and context-menu messages to the parent. F1 raises WM_HELP, and frame
// handling closes, reports moves and sizes, moves focus and stores icons as properties.
// kScrollArrow is both the arrow length and the bar thickness.
constexpr int kScrollArrow = 16;

// Scroll-bar clicks: arrows step a line, the track beside the thumb a page, the thumb itself
// reports its position.
void ClickScrollBar(HWND window, int bar, POINT screen) {
    RECT area{};
    GetWindowRect(window, &area);
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    DWORD exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    // The insets are taken with the scroll-bar styles masked out, so neither bar's thickness is
    // subtracted from the span measured along the bar.
    RECT insets = NonClientInsets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, bar, &info);
    int start = 0;
    int length = 0;
    int at = 0;
    if (bar == SB_VERT) {
        start = area.top + insets.top;
        length = area.bottom - insets.bottom - start;
        at = screen.y - start;
    } else {
        start = area.left + insets.left;
        length = area.right - insets.right - start;
        at = screen.x - start;
    }
    WORD code = SB_ENDSCROLL;
    // Length 200 gives a track of 168. With nMin 0, nMax 99, nPos 50 and nPage 10, the thumb
    // starts at 16 + 84 = 100 and is max(16, 8) = 16 long. So at 5 is LINEUP, 190 LINEDOWN, 50
    // PAGEUP, 120 PAGEDOWN and 105 THUMBPOSITION.
    int track = length - 2 * kScrollArrow;
    int range = std::max(info.nMax - info.nMin + 1, 1);
    // A bar too short for a track puts a zero-length thumb right after the first arrow.
    int thumbTop = kScrollArrow + (track > 0 ? (info.nPos - info.nMin) * track / range : 0);
    int thumbLength =
        track > 0 ? std::max<int>(static_cast<int>(info.nPage) * track / range, 8) : 0;
    // Every code is sent with the current nPos, not with a position taken from the pointer.
    int position = info.nPos;
    if (at < kScrollArrow)
        code = SB_LINEUP;
    else if (at >= length - kScrollArrow)
        code = SB_LINEDOWN;
    else if (at < thumbTop)
        code = SB_PAGEUP;
    else if (at >= thumbTop + thumbLength)
        code = SB_PAGEDOWN;
    else
        code = SB_THUMBPOSITION;
    UINT message = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(window, message, MAKEWPARAM(code, static_cast<DWORD>(position)), 0);
    // Each click is followed by SB_ENDSCROLL.
    SendMessageA(window, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

LRESULT HitTest(HWND window, POINT screen) {
    RECT area{};
    GetWindowRect(window, &area);
    // Tests run from the inside out: the window rect, then the client area, then the two
    // scroll-bar strips beside the client edge, then a caption above the client area when all of
    // WS_CAPTION is set. Anything else counts as border.
    if (!PtInRect(&area, screen))
        return HTNOWHERE;
    POINT client = screen;
    ScreenToClient(window, &client);
    RECT clientRect{};
    GetClientRect(window, &clientRect);
    if (PtInRect(&clientRect, client))
        return HTCLIENT;
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    if ((style & WS_VSCROLL) != 0 && client.x >= clientRect.right &&
        client.x < clientRect.right + kScrollArrow && client.y >= 0 && client.y < clientRect.bottom)
        return HTVSCROLL;
    if ((style & WS_HSCROLL) != 0 && client.y >= clientRect.bottom &&
        client.y < clientRect.bottom + kScrollArrow && client.x >= 0 && client.x < clientRect.right)
        return HTHSCROLL;
    if ((style & WS_CAPTION) == WS_CAPTION && client.y < 0)
        return HTCAPTION;
    return HTBORDER;
}

// The window's text, kept in its record.

void TakeCreationText(HWND window, const CREATESTRUCTA* create) {
    // Integer resource names carry no text and are skipped.
    if (create == nullptr || create->lpszName == nullptr || IS_INTRESOURCE(create->lpszName))
        return;
    std::lock_guard lock(UserLock());
    if (Window* record = FindWindowLocked(window))
        record->text = create->lpszName;
}

LRESULT SetText(HWND window, LPCSTR text) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return FALSE;
    // Null text sets the text to empty.
    record->text = text != nullptr ? text : "";
    return TRUE;
}

LRESULT GetText(HWND window, LPSTR buffer, int size) {
    // A null buffer or a size of zero or less returns 0 without writing anything. An unknown
    // window gets an empty string.
    if (buffer == nullptr || size <= 0)
        return 0;
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return CopyTextToBuffer(record->text, buffer, size);
}

std::optional<LRESULT> TextMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        TakeCreationText(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
        // TRUE lets creation continue whether or not any text was taken.
        return TRUE;
    case WM_SETTEXT:
        return SetText(window, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
        return GetText(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        // This is the stored text's length, or 0 for an unknown window.
        return record != nullptr ? static_cast<LRESULT>(record->text.size()) : 0;
    }
    default:
        return std::nullopt;
    }
}

// Painting: the class background, and the system colours for the controls' WM_CTLCOLOR*.

LRESULT EraseBackground(HWND window, HDC dc) {
    // The brush is read under UserLock and used only after the lock is released.
    HBRUSH background = nullptr;
    {
        std::lock_guard lock(UserLock());
        if (Window* record = FindWindowLocked(window))
            background = record->windowClass->background;
    }
    // This returns 0 when the class has no brush and 1 after filling. BeginPaint sets fErase from
    // a zero result, which tells the painter the background is still undrawn.
    if (background == nullptr)
        return 0;
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, background);
    return 1;
}

LRESULT ControlColours(UINT message, HDC dc) {
    // Edits and list boxes get the window colour, and every other control gets the button face.
    // The returned brush matches the background colour set here.
    const bool white = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE));
}

std::optional<LRESULT> PaintMessage(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (IsControlColourMessage(message))
        return ControlColours(message, reinterpret_cast<HDC>(wParam));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint alone validate the pending area, drop the drawing recorded
        // inside it and erase when that was asked for.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return EraseBackground(window, reinterpret_cast<HDC>(wParam));
    default:
        return std::nullopt;
    }
}

// The mouse: cursor, hit tests, scroll bars, and what travels up to the parent.

// A child asks its parent first; in the client area the class cursor is set.
LRESULT SetCursorMessage(HWND window, WPARAM wParam, LPARAM lParam) {
    // A child's parent answers first. A nonzero answer ends the handling, and otherwise the
    // child's own handling follows.
    if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) {
        HWND parent = GetParent(window);
        if (parent != nullptr && SendMessageA(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
    }
    // Outside the client area, or when the class has no cursor, FALSE leaves the cursor unchanged.
    if (LOWORD(static_cast<DWORD_PTR>(lParam)) != HTCLIENT)
        return FALSE;
    HCURSOR cursor = nullptr;
    {
        std::lock_guard lock(UserLock());
        if (Window* record = FindWindowLocked(window))
            cursor = record->windowClass->cursor;
    }
    if (cursor == nullptr)
        return FALSE;
    SetCursor(cursor);
    return TRUE;
}

// Left alone, these travel up to the parent.
LRESULT PassToParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0) {
        HWND parent = GetParent(window);
        // Each hop replaces a context menu's wParam with the forwarding window's own handle. A
        // window that is not a child, or has no parent, ends the chain: WM_HELP gets TRUE and the
        // others get 0.
        if (parent != nullptr)
            return SendMessageA(
                parent, message,
                message == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(window) : wParam, lParam);
    }
    return message == WM_HELP ? TRUE : 0;
}

std::optional<LRESULT> MouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
        return SetCursorMessage(window, wParam, lParam);
    case WM_NCHITTEST:
        return HitTest(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCLBUTTONDOWN:
        // Only clicks on a scroll bar act, and every case returns 0.
        if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL))
            ClickScrollBar(window, wParam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ,
                           POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEWHEEL:
    case WM_HELP:
    case WM_CONTEXTMENU:
        return PassToParent(window, message, wParam, lParam);
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    default:
        return std::nullopt;
    }
}

// F1: help about this window, asked of the window itself; a control that does not answer
// passes the request on to its parent (above), so the dialog around it answers.
LRESULT AskForHelp(HWND window) {
    // The request carries the control id, this window's handle and the cursor position on screen
    // at the time of the key.
    HELPINFO help{};
    help.cbSize = sizeof help;
    help.iContextType = HELPINFO_WINDOW;
    help.iCtrlId = GetDlgCtrlID(window);
    help.hItemHandle = window;
    GetCursorPos(&help.MousePos);
    SendMessageA(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    return 0;
}

std::optional<LRESULT> KeyMessage(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_KEYF1)
        return AskForHelp(window);
    return std::nullopt;
}

// The window itself: closing, moving and sizing, activation, icons.

// A changed position or size is reported as WM_MOVE and WM_SIZE.
LRESULT PositionChanged(HWND window, const WINDOWPOS* position) {
    if (position == nullptr)
        return 0;
    // A child reports its origin in the parent's client coordinates. A top-level window is mapped
    // against a null window, which gives screen coordinates.
    if ((position->flags & SWP_NOMOVE) == 0) {
        POINT origin{0, 0};
        HWND parent =
            (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(window) : nullptr;
        MapWindowPoints(window, parent, &origin, 1);
        SendMessageA(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
    if ((position->flags & SWP_NOSIZE) == 0) {
        RECT client{};
        GetClientRect(window, &client);
        // WM_SIZE carries the client size, not the window size, and SIZE_MAXIMIZED when the window
        // is zoomed.
        SendMessageA(window, WM_SIZE, IsZoomed(window) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(client.right, client.bottom));
    }
    return 0;
}

LRESULT SetIcon(HWND window, bool big, HANDLE icon) {
    // Icons are kept as window properties, one for each size. WM_GETICON reads the same names, and
    // a nonzero wParam picks the big icon.
    const char* slot = big ? "vsp.icon.big" : "vsp.icon.small";
    HANDLE previous = GetPropA(window, slot);
    SetPropA(window, slot, icon);
    return reinterpret_cast<LRESULT>(previous);
}

std::optional<LRESULT> FrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // By default closing destroys the window, so SC_CLOSE below ends the same way through
        // WM_CLOSE.
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing, and only SC_CLOSE is
        // acted on.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_WINDOWPOSCHANGED:
        return PositionChanged(window, reinterpret_cast<const WINDOWPOS*>(lParam));
    case WM_ACTIVATE:
        // On activation, focus moves to the window unless the window or one of its descendants
        // already has it.
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != window && (focus == nullptr || !IsChild(window, focus)))
                SetFocus(window);
        }
        return 0;
    case WM_SETICON:
        return SetIcon(window, wParam != 0, reinterpret_cast<HANDLE>(lParam));
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(
            GetPropA(window, wParam != 0 ? "vsp.icon.big" : "vsp.icon.small"));
    default:
        return std::nullopt;
    }
}

using DefaultGroup = std::optional<LRESULT> (*)(HWND, UINT, WPARAM, LPARAM);
// DefWindowProcA tries the groups in this order and stops at the first one that returns a value.
constexpr std::array<DefaultGroup, 5> kMessageGroups = {TextMessage, PaintMessage, MouseMessage,
                                                        KeyMessage, FrameMessage};

} // namespace

// A message that no group claims returns 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    for (DefaultGroup group : kMessageGroups)
        if (std::optional<LRESULT> answer = group(window, message, wParam, lParam))
            return *answer;
    return 0;
}
