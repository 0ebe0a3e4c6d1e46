// Window geometry: the frame, client rectangles, coordinates, moves, z-order and deferred
// batches, and the window under a point.

#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <map>

namespace vsp::ui {

namespace {

// Fixed frame sizes, in the units of window rectangles, used only by NonClientInsets.
constexpr int kCaptionHeight = 19;
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kScrollBarSize = 16;

// Deferred batches, by handle; any thread may run one of its own. Guarded by UserLock.
std::map<HDWP, std::vector<WINDOWPOS>> g_batches;
// Each BeginDeferWindowPos takes the next value as its handle, so open batches have distinct
// handles.
ULONG_PTR g_nextBatch = 0x20000;

} // namespace

// Picks one frame by precedence: a thick frame first, then a dialog frame, then a border. A client
// edge adds 2 and a static edge adds 1 on every side. The caption needs both WS_CAPTION bits. For
// example, WS_OVERLAPPEDWINDOW with WS_VSCROLL gives insets left 4, top 4+19=23, right 4+16=20 and
// bottom 4.
RECT NonClientInsets(DWORD style, DWORD exStyle) {
    int frame = 0;
    if ((style & WS_THICKFRAME) != 0)
        frame = kThickFrame;
    else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0)
        frame = kDialogFrame;
    else if ((style & WS_BORDER) != 0)
        frame = 1;
    if ((exStyle & WS_EX_CLIENTEDGE) != 0)
        frame += 2;
    if ((exStyle & WS_EX_STATICEDGE) != 0)
        frame += 1;
    RECT insets{frame, frame, frame, frame};
    if ((style & WS_CAPTION) == WS_CAPTION)
        insets.top += kCaptionHeight;
    if ((style & WS_VSCROLL) != 0)
        insets.right += kScrollBarSize;
    if ((style & WS_HSCROLL) != 0)
        insets.bottom += kScrollBarSize;
    return insets;
}

// The window size minus the insets on both sides, with each dimension clamped at 0. With the
// insets above, a 200x100 window gives a client rectangle of {0,0,176,73}.
RECT ClientRectOf(const Window& window) {
    RECT insets = NonClientInsets(window.style, window.exStyle);
    LONG width = window.rect.right - window.rect.left - insets.left - insets.right;
    LONG height = window.rect.bottom - window.rect.top - insets.top - insets.bottom;
    return RECT{0, 0, std::max<LONG>(width, 0), std::max<LONG>(height, 0)};
}

// A window's rect is in its parent's client coordinates, so the parent's client origin is added
// recursively up to a top-level window, whose rect is already in screen coordinates. If the parent
// record cannot be found, the rect is taken as screen coordinates.
POINT ClientOriginOnScreenLocked(const Window& window) {
    RECT insets = NonClientInsets(window.style, window.exStyle);
    POINT origin{window.rect.left + insets.left, window.rect.top + insets.top};
    if (window.parent != nullptr) {
        if (Window* parent = FindWindowLocked(window.parent)) {
            POINT parentOrigin = ClientOriginOnScreenLocked(*parent);
            origin.x += parentOrigin.x;
            origin.y += parentOrigin.y;
        }
    }
    return origin;
}

} // namespace vsp::ui

using namespace vsp::ui;

namespace {

// Half-open: a point on the right or bottom edge lies outside.
bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

// The deepest visible, enabled child at a point in `window`'s client coordinates, looking
// through the excluded windows to those below them.
HWND DeepestAtLocked(Window& window, POINT point, const std::vector<HWND>& excluded) {
    // Children are listed top first, so the topmost child that matches wins and lower siblings are
    // never tried.
    for (HWND childHandle : window.children) {
        Window* child = FindWindowLocked(childHandle);
        if (child == nullptr || (child->style & WS_VISIBLE) == 0 || !Contains(child->rect, point) ||
            std::find(excluded.begin(), excluded.end(), childHandle) != excluded.end())
            continue;
        // A disabled child ends the search at this window itself, not at the disabled child or
        // anything beneath it.
        if ((child->style & WS_DISABLED) != 0)
            return window.handle;
        // Moves the point into the child's client coordinates. For example, the point (50,40) over
        // a child at (10,10) with 2-pixel insets becomes (38,28).
        RECT insets = NonClientInsets(child->style, child->exStyle);
        POINT inner{point.x - child->rect.left - insets.left,
                    point.y - child->rect.top - insets.top};
        return DeepestAtLocked(*child, inner, excluded);
    }
    return window.handle;
}

// Top-level windows go to MoveTopLevelLocked. A child is taken out of its parent's list and put
// back in. For children, HWND_TOPMOST and HWND_NOTOPMOST act like HWND_TOP. An insertAfter that is
// not a sibling puts the child at the bottom. Nothing changes if the parent record is missing.
void MoveInZOrderLocked(Window& window, HWND insertAfter) {
    std::vector<HWND>* siblings = nullptr;
    if (window.parent != nullptr) {
        Window* parent = FindWindowLocked(window.parent);
        if (parent == nullptr)
            return;
        siblings = &parent->children;
    } else {
        MoveTopLevelLocked(window.handle, insertAfter);
        return;
    }
    std::erase(*siblings, window.handle);
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        siblings->insert(siblings->begin(), window.handle);
    } else if (insertAfter == HWND_BOTTOM) {
        siblings->push_back(window.handle);
    } else {
        auto at = std::find(siblings->begin(), siblings->end(), insertAfter);
        siblings->insert(at == siblings->end() ? siblings->end() : at + 1, window.handle);
    }
}

} // namespace

namespace vsp::ui {

// Takes the topmost visible, enabled top-level window containing the point that is not excluded,
// then descends in its client coordinates. A point in the frame has negative client coordinates,
// so no child matches and the top-level window is returned. Gives null when no window matches.
HWND WindowFromPointExcept(POINT point, const std::vector<HWND>& excluded) {
    std::lock_guard lock(UserLock());
    for (HWND handle : TopLevelWindows()) {
        Window* record = FindWindowLocked(handle);
        if (record == nullptr || (record->style & WS_VISIBLE) == 0 ||
            (record->style & WS_DISABLED) != 0 || !Contains(record->rect, point) ||
            std::find(excluded.begin(), excluded.end(), handle) != excluded.end())
            continue;
        POINT origin = ClientOriginOnScreenLocked(*record);
        return DeepestAtLocked(*record, POINT{point.x - origin.x, point.y - origin.y}, excluded);
    }
    return nullptr;
}

} // namespace vsp::ui

// A call from another thread is rerun on the owner thread. SWP_NOMOVE and SWP_NOSIZE are filled in
// from the old rect before WM_WINDOWPOSCHANGING, so the procedure sees and may edit the full
// position. The new rect, z-order, invalidation, showing or hiding and WM_WINDOWPOSCHANGED all
// follow from the edited values.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!IsOwnerThread(window))
        return static_cast<BOOL>(CallOnOwnerThread(window, [=] {
            return static_cast<LRESULT>(
                SetWindowPos(window, insertAfter, x, y, width, height, flags));
        }));
    RECT old{};
    bool child = false;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        old = record->rect;
        child = record->parent != nullptr;
    }
    WINDOWPOS position{window, insertAfter, x, y, width, height, flags};
    if ((flags & SWP_NOMOVE) != 0) {
        position.x = old.left;
        position.y = old.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
        position.cx = old.right - old.left;
        position.cy = old.bottom - old.top;
    }
    SendMessageA(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    // A negative width or height becomes 0. For example, x=10, y=20, cx=-5, cy=30 gives
    // {10,20,10,50}.
    RECT updated{position.x, position.y, position.x + std::max(position.cx, 0),
                 position.y + std::max(position.cy, 0)};
    const bool moved = updated.left != old.left || updated.top != old.top;
    const bool sized = (updated.right - updated.left) != (old.right - old.left) ||
                       (updated.bottom - updated.top) != (old.bottom - old.top);
    UINT classStyle = 0;
    {
        std::lock_guard lock(UserLock());
        // The record is looked up again because the lock was released while WM_WINDOWPOSCHANGING
        // ran. If the window is gone by then, the call answers FALSE.
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return FALSE;
        record->rect = updated;
        classStyle = record->windowClass->style;
        if ((flags & SWP_NOZORDER) == 0)
            MoveInZOrderLocked(*record, position.hwndInsertAfter);
    }
    // The old and new rects are both in the parent's client coordinates, so the parent repaints
    // the area the child left and the area it now covers.
    if ((flags & SWP_NOREDRAW) == 0 && (moved || sized) && child) {
        HWND parent = GetParent(window);
        InvalidateRect(parent, &old, TRUE);
        InvalidateRect(parent, &updated, TRUE);
    }
    if (sized && (classStyle & (CS_HREDRAW | CS_VREDRAW)) != 0)
        InvalidateRect(window, nullptr, TRUE);
    if ((flags & SWP_SHOWWINDOW) != 0 && !IsWindowVisible(window))
        ShowWindow(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(window, SW_HIDE);
    // WM_WINDOWPOSCHANGED reports SWP_NOMOVE and SWP_NOSIZE whenever the position or size did not
    // actually change, whatever the caller passed.
    position.flags = flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageA(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
    return TRUE;
}

// Keeps the z-order and does not activate. When repaint is FALSE, SWP_NOREDRAW skips the parent
// invalidation but not a CS_HREDRAW/CS_VREDRAW repaint.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The normal position is the current window rect in screen coordinates. The minimized and
// maximized positions are always (-1,-1).
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (placement == nullptr || !IsWindow(window))
        return FALSE;
    *placement = WINDOWPLACEMENT{};
    placement->length = sizeof(WINDOWPLACEMENT);
    // The state the window is restored to, whether it is visible now or not.
    placement->showCmd = IsIconic(window)   ? SW_SHOWMINIMIZED
                         : IsZoomed(window) ? SW_SHOWMAXIMIZED
                                            : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    return GetWindowRect(window, &placement->rcNormalPosition);
}

// The length must match exactly. The window is moved to the normal position, then shown with
// showCmd; the other fields are not used.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT) || !IsWindow(window))
        return FALSE;
    const RECT& rect = placement->rcNormalPosition;
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    ShowWindow(window, static_cast<int>(placement->showCmd));
    return TRUE;
}

// The count only reserves space, and a negative count reserves none.
HDWP BeginDeferWindowPos(int count) {
    std::lock_guard lock(UserLock());
    auto batch = reinterpret_cast<HDWP>(g_nextBatch++);
    g_batches[batch].reserve(static_cast<size_t>(std::max(count, 0)));
    return batch;
}

// A move is stored exactly as given; its flags take effect only at EndDeferWindowPos. An unknown
// batch or window gives null with ERROR_INVALID_PARAMETER, and the batch stays open.
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height,
                    UINT flags) {
    std::lock_guard lock(UserLock());
    auto found = g_batches.find(batch);
    if (found == g_batches.end() || FindWindowLocked(window) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    found->second.push_back(WINDOWPOS{window, insertAfter, x, y, width, height, flags});
    return batch;
}

// The batch is removed under the lock before any move runs, so its handle is invalid afterward.
// The moves then run in the order they were deferred, each through SetWindowPos with the lock
// released. The result is TRUE whatever each move returns.
BOOL EndDeferWindowPos(HDWP batch) {
    std::vector<WINDOWPOS> moves;
    {
        std::lock_guard lock(UserLock());
        auto found = g_batches.find(batch);
        if (found == g_batches.end())
            return FALSE;
        moves = std::move(found->second);
        g_batches.erase(found);
    }
    for (const WINDOWPOS& move : moves)
        SetWindowPos(move.hwnd, move.hwndInsertAfter, move.x, move.y, move.cx, move.cy, move.flags);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || rect == nullptr)
        return FALSE;
    *rect = record->rect;
    // A child's rect is in its parent's client coordinates and is shifted to screen coordinates
    // here.
    if (record->parent != nullptr) {
        if (Window* parent = FindWindowLocked(record->parent)) {
            POINT origin = ClientOriginOnScreenLocked(*parent);
            OffsetRect(rect, origin.x, origin.y);
        }
    }
    return TRUE;
}

// The client rectangle always starts at (0,0).
BOOL GetClientRect(HWND window, LPRECT rect) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || rect == nullptr)
        return FALSE;
    *rect = ClientRectOf(*record);
    return TRUE;
}

// Adds the client origin on screen.
BOOL ClientToScreen(HWND window, LPPOINT point) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || point == nullptr)
        return FALSE;
    POINT origin = ClientOriginOnScreenLocked(*record);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

// Subtracts the client origin on screen.
BOOL ScreenToClient(HWND window, LPPOINT point) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || point == nullptr)
        return FALSE;
    POINT origin = ClientOriginOnScreenLocked(*record);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// A null handle stands for the screen, with origin (0,0). For example, from a client origin at
// (100,50) to one at (30,20), each point moves by (70,30). The result packs dx into the low word
// and dy into the high word, each cut to 16 bits.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard lock(UserLock());
    POINT fromOrigin{0, 0};
    POINT toOrigin{0, 0};
    if (from != nullptr) {
        Window* record = FindWindowLocked(from);
        if (record == nullptr)
            return 0;
        fromOrigin = ClientOriginOnScreenLocked(*record);
    }
    if (to != nullptr) {
        Window* record = FindWindowLocked(to);
        if (record == nullptr)
            return 0;
        toOrigin = ClientOriginOnScreenLocked(*record);
    }
    int dx = fromOrigin.x - toOrigin.x;
    int dy = fromOrigin.y - toOrigin.y;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<DWORD>(dx), static_cast<DWORD>(dy));
}

HWND WindowFromPoint(POINT point) {
    return vsp::ui::WindowFromPointExcept(point, {});
}

// The point is in the parent's client coordinates, which are also the coordinates of the child
// rects. Children match top first, whether visible or enabled or not. A point outside the client
// area gives null, and a point on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(parent);
    if (record == nullptr || !Contains(ClientRectOf(*record), point))
        return nullptr;
    for (HWND childHandle : record->children) {
        Window* child = FindWindowLocked(childHandle);
        if (child != nullptr && Contains(child->rect, point))
            return childHandle;
    }
    return parent;
}
