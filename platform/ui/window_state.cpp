// Window state: the window longs, text, visibility, enabled state, properties and scroll bars.

#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>

using namespace vsp::ui;

namespace {

// Marks the part of the parent that a child covers for repainting (the child appeared,
// disappeared or moved).
void InvalidateUnder(HWND window) {
    HWND parent = nullptr;
    RECT area{};
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr || record->parent == nullptr)
            return;
        parent = record->parent;
        area = record->rect;
    }
    // The area was copied under the lock and is already in the parent's client coordinates; the
    // invalidation runs after the lock is released.
    InvalidateRect(parent, &area, TRUE);
}

// Clears first, then sets, so a bit in both ends up set. With both masks 0 this only reads the
// style into previous. False for an unknown window.
bool UpdateStyle(HWND window, DWORD set, DWORD clear, DWORD* previous = nullptr) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return false;
    if (previous != nullptr)
        *previous = record->style;
    record->style = (record->style & ~clear) | set;
    return true;
}

} // namespace

// Named indexes are answered from record fields. Any other index is a byte offset into the window
// extra bytes and must satisfy 0 <= index and index + 4 <= windowExtra. With 8 extra bytes,
// offsets 0 through 4 are accepted. A slot never written reads as 0. GWL_HWNDPARENT gives the
// parent of a child, or otherwise the owner.
LONG_PTR GetWindowLongA(HWND window, int index) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(record->procedure);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(record->instance);
    case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(record->parent != nullptr ? record->parent
                                                                    : record->owner);
    case GWL_STYLE:
        // The style passes through LONG, so a set top bit sign-extends; the extended style is
        // widened without sign.
        return static_cast<LONG_PTR>(static_cast<LONG>(record->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(record->exStyle);
    case GWL_USERDATA:
        return record->userData;
    case GWL_ID:
        return record->id;
    default:
        break;
    }
    if (index < 0 || index + 4 > record->windowClass->windowExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    auto found = record->extra.find(index);
    return found == record->extra.end() ? 0 : found->second;
}

// Returns the previous value. GWL_WNDPROC may be changed only from the owner thread; from any
// other thread it fails with ERROR_ACCESS_DENIED and answers 0. Extra-byte offsets follow the same
// bounds as GetWindowLongA.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWL_WNDPROC:
        if (!record->queue->IsCurrentThread()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(record->procedure);
        record->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWL_STYLE:
        previous = static_cast<LONG>(record->style);
        record->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = record->exStyle;
        record->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWL_USERDATA:
        previous = record->userData;
        record->userData = value;
        return previous;
    case GWL_ID:
        previous = record->id;
        record->id = value;
        return previous;
    case GWL_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(record->instance);
        record->instance = reinterpret_cast<HINSTANCE>(value);
        return previous;
    default:
        break;
    }
    if (index < 0 || index + 4 > record->windowClass->windowExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Reading through operator[] creates a missing slot as 0, so the first write of a slot answers
    // 0.
    previous = record->extra[index];
    record->extra[index] = value;
    return previous;
}

// A null buffer or a size of zero or less answers 0 without a message. Otherwise the buffer is
// emptied first, so a procedure that writes nothing leaves an empty string.
int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    buffer[0] = '\0';
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
    return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

// A call from another thread is rerun on the owner thread. The answer is whether the window was
// visible before the call. Hiding an already hidden window answers FALSE with no message.
// Maximizing gives a top-level window WS_MAXIMIZE and the full screen; for a child it only clears
// WS_MINIMIZE. Commands such as SW_SHOW leave both bits as they are.
BOOL ShowWindow(HWND window, int command) {
    if (!IsWindow(window))
        return FALSE;
    if (!IsOwnerThread(window))
        return static_cast<BOOL>(
            CallOnOwnerThread(window, [=] { return static_cast<LRESULT>(ShowWindow(window, command)); }));
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool child = (style & WS_CHILD) != 0;
    if (command == SW_HIDE) {
        if (!wasVisible)
            return FALSE;
        // WM_SHOWWINDOW is sent while the window is still visible, then the bit is cleared and the
        // parent area under the child repaints.
        SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
        UpdateStyle(window, 0, WS_VISIBLE);
        InvalidateUnder(window);
        return TRUE;
    }
    if (command == SW_MAXIMIZE || command == SW_SHOWMAXIMIZED) {
        UpdateStyle(window, child ? 0 : WS_MAXIMIZE, WS_MINIMIZE);
        if (!child)
            SetWindowPos(window, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED ||
               command == SW_SHOWMINNOACTIVE) {
        UpdateStyle(window, WS_MINIMIZE, WS_MAXIMIZE);
    } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
        UpdateStyle(window, 0, WS_MINIMIZE | WS_MAXIMIZE);
    }
    if (!wasVisible) {
        // WM_SHOWWINDOW is sent before the visible bit is set.
        SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
        UpdateStyle(window, WS_VISIBLE, 0);
        InvalidateRect(window, nullptr, TRUE);
        if (child)
            InvalidateUnder(window);
    }
    const bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                           command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
    // Only top-level windows that are not tool windows are activated, and this happens even when
    // the window was already visible.
    if (!child && activates && (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) == 0)
        SetActiveWindow(window);
    return wasVisible ? TRUE : FALSE;
}

// The window and every ancestor must carry WS_VISIBLE. The walk stops at a window without a
// parent, or at a parent whose record is missing.
BOOL IsWindowVisible(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return FALSE;
    for (; record != nullptr;
         record = record->parent != nullptr ? FindWindowLocked(record->parent) : nullptr) {
        if ((record->style & WS_VISIBLE) == 0)
            return FALSE;
    }
    return TRUE;
}

// Answers TRUE when the window was disabled before. Asking for the state it already has returns at
// once without WM_ENABLE. When disabling, focus on the window or a descendant is cleared and
// capture is released before the style bit flips. WM_ENABLE follows the change.
BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window))
        return FALSE;
    if (!IsOwnerThread(window))
        return static_cast<BOOL>(CallOnOwnerThread(
            window, [=] { return static_cast<LRESULT>(EnableWindow(window, enable)); }));
    DWORD previous = 0;
    UpdateStyle(window, 0, 0, &previous);
    const bool wasDisabled = (previous & WS_DISABLED) != 0;
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        HWND focus = GetFocus();
        if (focus != nullptr && (focus == window || IsChild(window, focus)))
            SetFocus(nullptr);
        if (GetCapture() == window)
            ReleaseCapture();
    }
    UpdateStyle(window, enable ? 0 : WS_DISABLED, enable ? WS_DISABLED : 0);
    SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(window, nullptr, TRUE);
    return wasDisabled ? TRUE : FALSE;
}

// Only the window's own bit counts; a disabled parent does not make a child read as disabled.
BOOL IsWindowEnabled(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    return record != nullptr && (record->style & WS_DISABLED) == 0;
}

// An unknown window reads a style of 0, so the answer is FALSE.
BOOL IsIconic(HWND window) {
    return (GetWindowLongA(window, GWL_STYLE) & WS_MINIMIZE) != 0;
}

BOOL IsZoomed(HWND window) {
    return (GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZE) != 0;
}

// The name is copied as a string key, and setting an existing name replaces its handle.
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || name == nullptr)
        return FALSE;
    record->properties[name] = data;
    return TRUE;
}

HANDLE GetPropA(HWND window, LPCSTR name) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || name == nullptr)
        return nullptr;
    auto found = record->properties.find(name);
    return found == record->properties.end() ? nullptr : found->second;
}

// A missing property and a stored null handle both answer null.
HANDLE RemovePropA(HWND window, LPCSTR name) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || name == nullptr)
        return nullptr;
    auto found = record->properties.find(name);
    if (found == record->properties.end())
        return nullptr;
    HANDLE data = found->second;
    record->properties.erase(found);
    return data;
}

// Scroll bars belong to the window's frame: SB_HORZ and SB_VERT index the two of them. The
// bars are shown by the window's WS_HSCROLL and WS_VSCROLL styles, which these calls never
// change.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw) {
    // SB_HORZ and SB_VERT index the window's two ScrollBarState entries. The maximum is raised to
    // the minimum if it is lower. The page is capped at the range size, maximum - minimum + 1. The
    // position is always reclamped to [minimum, maximum - page + 1], even when only the range or
    // page changed. For example, min 0, max 99, page 10 and pos 95 give a highest position of 90,
    // so the position becomes 90.
    if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return 0;
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return 0;
    ScrollBarState& state = record->scroll[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        state.minimum = info->nMin;
        state.maximum = std::max(info->nMin, info->nMax);
    }
    if ((info->fMask & SIF_PAGE) != 0)
        state.page = std::min<UINT>(info->nPage,
                                    static_cast<UINT>(state.maximum - state.minimum + 1));
    if ((info->fMask & SIF_POS) != 0)
        state.position = info->nPos;
    int highest = state.maximum - std::max<int>(static_cast<int>(state.page) - 1, 0);
    state.position = std::clamp(state.position, state.minimum, std::max(highest, state.minimum));
    return state.position;
}

// Fills only the fields named in fMask and leaves the others untouched.
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (info == nullptr || (bar != SB_HORZ && bar != SB_VERT))
        return FALSE;
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return FALSE;
    const ScrollBarState& state = record->scroll[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        info->nMin = state.minimum;
        info->nMax = state.maximum;
    }
    if ((info->fMask & SIF_PAGE) != 0)
        info->nPage = state.page;
    if ((info->fMask & SIF_POS) != 0)
        info->nPos = state.position;
    if ((info->fMask & SIF_TRACKPOS) != 0)
        info->nTrackPos = state.trackPosition;
    return TRUE;
}

// Answers the position from before the change; the new position is clamped as in SetScrollInfo.
int SetScrollPos(HWND window, int bar, int position, BOOL redraw) {
    int previous = GetScrollPos(window, bar);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, position, 0};
    SetScrollInfo(window, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND window, int bar) {
    // nPos starts at 0, so an unknown window or bar reads as 0.
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(window, bar, &info);
    return info.nPos;
}

// Always answers TRUE. The current position is clamped into the new range.
BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minimum, maximum, 0, 0, 0};
    SetScrollInfo(window, bar, &info, redraw);
    return TRUE;
}
