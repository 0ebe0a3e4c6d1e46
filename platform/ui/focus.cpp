// Keyboard focus, activation and mouse capture. Each user-interface thread has its own focus,
// active window and capture (its queue holds them); the foreground window is the one most
// recently activated on any thread.

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

using namespace vsp::ui;

namespace {

// The most recently activated top-level window on any thread. SetActiveWindow writes it and
// GetForegroundWindow reads it, both under UserLock; the reader checks that the window can still
// be found before returning it.
HWND g_foreground = nullptr; // guarded by UserLock

// Climbs through parents while the window has WS_CHILD, so a top-level window returns itself. If
// the walk reaches null, the result is null.
HWND TopLevelOf(HWND window) {
    HWND top = window;
    while (top != nullptr && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0)
        top = GetParent(top);
    return top;
}

// Fails with a distinct last error for a handle that is not a window and for a window that belongs
// to another thread's queue.
bool OwnedByThisThread(HWND window) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (!IsOwnerThread(window)) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return false;
    }
    return true;
}

} // namespace

// Null clears the focus. The previous focus is returned, and so is null when the window is invalid
// or belongs to another thread.
HWND SetFocus(HWND window) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    if (window != nullptr && !OwnedByThisThread(window))
        return nullptr;
    HWND previous = queue->focus;
    if (window == previous)
        return previous;
    if (window != nullptr) {
        // Activation happens only when the window is a child whose top-level window is not active.
        // A top-level window that is not active is focused without being activated.
        HWND top = TopLevelOf(window);
        if (top != queue->active && top != window)
            SetActiveWindow(top);
        // The WM_ACTIVATE handling may already have focused this window through a nested call,
        // which sent both focus messages, so the function returns without repeating them.
        if (queue->focus == window)
            return previous;
    }
    // The focus is stored before any message is sent, so handlers that call GetFocus see the new
    // window. WM_KILLFOCUS carries the new window and WM_SETFOCUS carries the old one.
    queue->focus = window;
    if (previous != nullptr && IsWindow(previous))
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // Checked again because the WM_KILLFOCUS handler may have moved the focus elsewhere.
    if (window != nullptr && queue->focus == window && IsWindow(window))
        SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    return ThreadQueue::Current()->focus;
}

// Activation always lands on the top-level window, so activating a child activates its top-level
// ancestor. Returns the previously active window, or null on failure.
HWND SetActiveWindow(HWND window) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    if (window != nullptr) {
        if (!OwnedByThisThread(window))
            return nullptr;
        window = TopLevelOf(window);
    }
    HWND previous = queue->active;
    if (window == previous)
        return previous;
    queue->active = window;
    {
        // Only the foreground record and the HWND_TOP move happen under UserLock. The activation
        // messages are sent after the lock has been released.
        std::lock_guard lock(UserLock());
        if (window != nullptr) {
            g_foreground = window;
            MoveTopLevelLocked(window, HWND_TOP);
        }
    }
    if (previous != nullptr && IsWindow(previous))
        SendMessageA(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0),
                     reinterpret_cast<LPARAM>(window));
    // Skipped if the deactivation handler has already activated another window.
    if (window != nullptr && queue->active == window)
        SendMessageA(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0),
                     reinterpret_cast<LPARAM>(previous));
    return previous;
}

HWND GetActiveWindow() {
    return ThreadQueue::Current()->active;
}

BOOL SetForegroundWindow(HWND window) {
    if (!IsWindow(window))
        return FALSE;
    // A window owned by another thread is activated on that thread through CallOnOwnerThread,
    // because activation changes its owner's queue and not the caller's.
    if (!IsOwnerThread(window))
        return static_cast<BOOL>(CallOnOwnerThread(
            window, [=] { return static_cast<LRESULT>(SetForegroundWindow(window)); }));
    SetActiveWindow(window);
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard lock(UserLock());
    return FindWindowLocked(g_foreground) != nullptr ? g_foreground : nullptr;
}

// No WM_CAPTURECHANGED is sent when capture is set again on the window that already holds it.
HWND SetCapture(HWND window) {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    if (window != nullptr && !OwnedByThisThread(window))
        return nullptr;
    HWND previous = queue->capture;
    queue->capture = window;
    if (previous != nullptr && previous != window && IsWindow(previous))
        SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

// Always returns TRUE, even when nothing had the capture. The window that loses capture receives
// an lParam of 0.
BOOL ReleaseCapture() {
    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    HWND previous = queue->capture;
    queue->capture = nullptr;
    if (previous != nullptr && IsWindow(previous))
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return ThreadQueue::Current()->capture;
}
