// The window table, creation and destruction, and the parent/child tree.

#include "platform/ui/window.h"

#include "platform/ui/gdi.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/text_buffer.h"
#include "platform/ui/window_class.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <unistd.h>
#include <unordered_map>

namespace vsp::ui {

namespace {

// Guarded by UserLock: the windows, the top-level z-order (top first) and the handle counter.
std::unordered_map<HWND, std::unique_ptr<Window>>& Table() {
    // The map owns every Window record through its unique_ptr, and a handle counts as a window
    // exactly while it is a key here; IsWindow and every lookup below go through this map. Being a
    // function-local static, it is built on first use.
    static std::unordered_map<HWND, std::unique_ptr<Window>> table;
    return table;
}
// Front is the top of the z-order. CreateWindowExA and SetParent insert at the front,
// MoveTopLevelLocked reorders, and FreeWindow erases.
std::vector<HWND> g_topLevel;
// Each creation adds 4, so the first three handles are 0x10010, 0x10014 and 0x10018. The counter
// only grows, so a freed handle's value is not handed out again.
ULONG_PTR g_nextHandle = 0x10010;

// Used only for top-level windows given CW_USEDEFAULT: such a window with default position and
// size gets the rect {100, 100, 500, 400}.
constexpr int kDefaultTopLevelX = 100;
constexpr int kDefaultTopLevelY = 100;
constexpr int kDefaultTopLevelWidth = 400;
constexpr int kDefaultTopLevelHeight = 300;

// Gives the list that holds the window in its z-order: the top-level list when it has no parent,
// otherwise the parent's children. Returns null when the parent handle no longer resolves. The
// caller must hold UserLock.
std::vector<HWND>* SiblingsLocked(const Window& window) {
    if (window.parent == nullptr)
        return &g_topLevel;
    Window* parent = FindWindowLocked(window.parent);
    return parent != nullptr ? &parent->children : nullptr;
}

// Follows parent links up to the root. Returns null if the handle or any ancestor is gone, so an
// owner set from it is always a top-level window or null.
HWND TopLevelOfLocked(HWND handle) {
    Window* window = FindWindowLocked(handle);
    while (window != nullptr && window->parent != nullptr)
        window = FindWindowLocked(window->parent);
    return window != nullptr ? window->handle : nullptr;
}

// WM_DESTROY reaches the window before its children. The child list is read after that message,
// under the lock, and the lock is dropped before recursing, so procedures run unlocked and
// children changed during WM_DESTROY are seen.
void SendDestroyMessages(HWND handle) {
    SendMessageA(handle, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard lock(UserLock());
        if (Window* window = FindWindowLocked(handle))
            children = window->children;
    }
    for (HWND child : children)
        SendDestroyMessages(child);
}

// Children are freed first, so WM_NCDESTROY goes from the deepest windows up and the parent's
// record is removed last. The children and queue are copied under the lock so no message is sent
// while it is held.
void FreeWindow(HWND handle) {
    std::vector<HWND> children;
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(UserLock());
        Window* window = FindWindowLocked(handle);
        if (window == nullptr)
            return;
        children = window->children;
        queue = window->queue;
    }
    for (HWND child : children)
        FreeWindow(child);
    // The record still exists here, so the procedure can still query the window while handling
    // WM_NCDESTROY.
    SendMessageA(handle, WM_NCDESTROY, 0, 0);
    queue->ForgetWindow(handle);
    queue->AbandonSentTo(handle);
    // Clears the queue's focus, active and capture fields when they name this handle, so none of
    // them keeps a freed handle.
    if (queue->focus == handle)
        queue->focus = nullptr;
    if (queue->active == handle)
        queue->active = nullptr;
    if (queue->capture == handle)
        queue->capture = nullptr;
    std::unique_ptr<Window> record;
    {
        std::lock_guard lock(UserLock());
        // The lock was released while messages ran, so the handle is looked up again; if something
        // else already removed it, there is nothing left to do.
        auto found = Table().find(handle);
        if (found == Table().end())
            return;
        record = std::move(found->second);
        Table().erase(found);
        // Children were removed before their parent, so the parent's list still exists when the
        // window takes itself out of it.
        if (std::vector<HWND>* siblings = SiblingsLocked(*record))
            std::erase(*siblings, handle);
    }
    // The control state and canvas go with the record, outside the lock.
}

} // namespace

// Recursive, so a thread that already holds it can call functions here that lock it again.
std::recursive_mutex& UserLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The caller must hold UserLock; the pointer is good only while the record stays in the table.
Window* FindWindowLocked(HWND window) {
    auto found = Table().find(window);
    return found == Table().end() ? nullptr : found->second.get();
}

// unordered_map order is unspecified; sorting by handle gives creation order, because handles only
// increase.
std::vector<Window*> AllWindowsLocked() {
    std::vector<Window*> windows;
    windows.reserve(Table().size());
    for (auto& [handle, window] : Table())
        windows.push_back(window.get());
    std::sort(windows.begin(), windows.end(),
              [](const Window* a, const Window* b) { return a->handle < b->handle; });
    return windows;
}

// Returns a copy, so callers can walk the z-order without holding the lock.
std::vector<HWND> TopLevelWindows() {
    std::lock_guard lock(UserLock());
    return g_topLevel;
}

// Removes the window, then reinserts it. HWND_BOTTOM puts it at the back. HWND_TOP, HWND_TOPMOST,
// HWND_NOTOPMOST, or an insertAfter that is not in the list put it at the front. Otherwise it goes
// just below insertAfter: moving C after A in [A, B, C] gives [A, C, B].
void MoveTopLevelLocked(HWND window, HWND insertAfter) {
    std::erase(g_topLevel, window);
    if (insertAfter == HWND_BOTTOM) {
        g_topLevel.push_back(window);
        return;
    }
    auto at = std::find(g_topLevel.begin(), g_topLevel.end(), insertAfter);
    if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST ||
        at == g_topLevel.end())
        g_topLevel.insert(g_topLevel.begin(), window);
    else
        g_topLevel.insert(at + 1, window);
}

// Also false for an unknown handle.
bool IsOwnerThread(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    return record != nullptr && record->queue->IsCurrentThread();
}

// The procedure is read under the lock but called after releasing it, so it may call back into
// these functions. Returns 0 for an unknown window or a null procedure.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return 0;
        procedure = record->procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// On the owner thread the call runs directly. From any other thread it is wrapped in a SentMessage
// and delivered to the owner's queue. The caller waits on its own queue for the reply and returns
// the result stored in it. Returns 0 for an unknown window.
LRESULT CallOnOwnerThread(HWND window, std::function<LRESULT()> call) {
    std::shared_ptr<ThreadQueue> target;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return 0;
        target = record->queue;
    }
    if (target->IsCurrentThread())
        return call();
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->action = std::move(call);
    sent->sender = ThreadQueue::Current();
    target->Deliver(sent);
    sent->sender->WaitForReply(sent);
    return sent->result;
}

void SetControlState(HWND window, std::unique_ptr<ControlState> state) {
    // Declared before the lock_guard, so the replaced state is destroyed after the lock is
    // released.
    std::unique_ptr<ControlState> previous;
    std::lock_guard lock(UserLock());
    if (Window* record = FindWindowLocked(window)) {
        previous = std::move(record->control);
        record->control = std::move(state);
    }
}

// The pointer is returned after unlocking. It stays usable only until the state is replaced or the
// window is freed.
ControlState* GetControlStateRaw(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    return record != nullptr ? record->control.get() : nullptr;
}

// Fills the caller's header (sender, id, code) even when there is no parent, then sends WM_NOTIFY
// with the id as wParam. GetParent yields the owner for a top-level window, so its notifications
// go to the owner. Returns 0 with no parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
    HWND parent = GetParent(control);
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    return parent != nullptr
               ? SendMessageA(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header))
               : 0;
}

// The wParam packs the control id in its low word and the notification code in its high word; the
// lParam carries the control's handle.
void CommandParent(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (parent != nullptr)
        SendMessageA(parent, WM_COMMAND,
                     MAKEWPARAM(static_cast<DWORD>(GetDlgCtrlID(control)), code),
                     reinterpret_cast<LPARAM>(control));
}

} // namespace vsp::ui

using namespace vsp::ui;

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param) {
    // System classes are registered first, so their names resolve in the lookup below.
    EnsureSystemClasses();
    auto windowClass = FindWindowClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // A child needs a live parent. For a non-child, the parent is optional and becomes its owner.
    const bool child = (style & WS_CHILD) != 0;
    if (child && !IsWindow(parent)) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    if (!child && parent != nullptr && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Top-level windows that are not pop-ups always get a caption and clip their siblings.
    if (!child && (style & WS_POPUP) == 0)
        style |= WS_CAPTION | WS_CLIPSIBLINGS;
    if (!child) {
        // Only x decides whether the position is defaulted, and only width decides the size; y and
        // height follow them.
        if (x == CW_USEDEFAULT) {
            x = kDefaultTopLevelX;
            y = kDefaultTopLevelY;
        }
        if (width == CW_USEDEFAULT) {
            width = kDefaultTopLevelWidth;
            height = kDefaultTopLevelHeight;
        }
    } else {
        // A child given CW_USEDEFAULT gets position 0,0 and size 0 by 0.
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    }

    auto record = std::make_unique<Window>();
    record->windowClass = windowClass;
    record->queue = ThreadQueue::Current();
    // The window is kept hidden through creation; WS_VISIBLE is applied by the ShowWindow call at
    // the end.
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    // Only children take menuOrId as an id; a top-level window's id is 0.
    record->id = child ? static_cast<LONG_PTR>(reinterpret_cast<ULONG_PTR>(menuOrId)) : 0;
    // Negative sizes collapse to empty: x 10 with width -5 gives left 10, right 10.
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->procedure = windowClass->procedure;
    record->instance = instance;
    HWND handle;
    {
        std::lock_guard lock(UserLock());
        // The handle is taken and the record inserted under one lock, so no two windows share a
        // handle.
        handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 4;
        record->handle = handle;
        if (child) {
            record->parent = parent;
            // New children go at the end of the parent's list, so GW_CHILD gives the earliest
            // still there unless SetParent put one in front.
            FindWindowLocked(parent)->children.push_back(handle);
        } else {
            // The owner is the top-level ancestor of the given parent, not the parent itself.
            record->owner = parent != nullptr ? TopLevelOfLocked(parent) : nullptr;
            // A new top-level window starts at the top of the z-order.
            g_topLevel.insert(g_topLevel.begin(), handle);
        }
        Table().emplace(handle, std::move(record));
    }

    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    // The hook is one-shot and is cleared before it runs, so windows it creates do not trigger it
    // again. It sees the handle before WM_NCCREATE.
    if (queue->creationHook != nullptr) {
        CreationHook hook = queue->creationHook;
        void* context = queue->creationContext;
        queue->creationHook = nullptr;
        queue->creationContext = nullptr;
        hook(handle, context);
    }

    // The fields follow CREATESTRUCTA order (params, instance, menu, parent, cy, cx, y, x, style,
    // name, class, ex style). The style includes WS_VISIBLE and any added caption bits.
    CREATESTRUCTA create{
        param,      instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // WM_NCCREATE returning 0, or WM_CREATE returning -1, destroys the window and fails creation.
    if (!SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may have destroyed the window itself during creation.
    if (!IsWindow(handle))
        return nullptr;
    RECT client{};
    GetClientRect(handle, &client);
    // WM_SIZE carries the client size and WM_MOVE the client origin: in the parent's client
    // coordinates for a child, in screen coordinates otherwise.
    SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{0, 0};
    MapWindowPoints(handle, child ? parent : nullptr, &origin, 1);
    SendMessageA(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(handle, SW_SHOW);
    return handle;
}

BOOL DestroyWindow(HWND window) {
    std::vector<HWND> owned;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the owner thread may destroy a window.
        if (!record->queue->IsCurrentThread()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // The window is already being destroyed, so a nested call, for example from a WM_DESTROY
        // handler, returns without restarting.
        if (record->destroying)
            return TRUE;
        // Marks the whole subtree before any message is sent. FindWindowA then skips those
        // windows, and nested DestroyWindow calls on them return early.
        std::vector<HWND> pending{window};
        while (!pending.empty()) {
            Window* next = FindWindowLocked(pending.back());
            pending.pop_back();
            if (next == nullptr)
                continue;
            next->destroying = true;
            pending.insert(pending.end(), next->children.begin(), next->children.end());
        }
        // Only windows whose owner is this window are collected. They are destroyed after the lock
        // is released, each by its own call.
        for (Window* other : AllWindowsLocked())
            if (other->owner == window)
                owned.push_back(other->handle);
    }
    for (HWND pop : owned)
        DestroyWindow(pop);

    std::shared_ptr<ThreadQueue> queue = ThreadQueue::Current();
    // Capture and focus held anywhere in the subtree are dropped. Focus moves to the parent for a
    // child window and to nothing for a top-level one.
    if (queue->capture != nullptr && (queue->capture == window || IsChild(window, queue->capture)))
        ReleaseCapture();
    if (queue->focus != nullptr && (queue->focus == window || IsChild(window, queue->focus))) {
        HWND parent = GetParent(window);
        SetFocus(parent != nullptr && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0
                     ? parent
                     : nullptr);
    }
    if (IsWindowVisible(window))
        ShowWindow(window, SW_HIDE);
    // Activation passes to the owner only when the owner is enabled.
    if (queue->active == window) {
        HWND owner = GetWindow(window, GW_OWNER);
        queue->active = nullptr;
        if (owner != nullptr && IsWindowEnabled(owner))
            SetActiveWindow(owner);
    }
    // WM_DESTROY goes top down first, then WM_NCDESTROY bottom up as each record is freed.
    SendDestroyMessages(window);
    FreeWindow(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    std::lock_guard lock(UserLock());
    return FindWindowLocked(window) != nullptr;
}

HWND GetParent(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return nullptr;
    // A child reports its parent and a top-level window its owner.
    return record->parent != nullptr ? record->parent : record->owner;
}

HWND SetParent(HWND window, HWND newParent) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    Window* parent = newParent != nullptr ? FindWindowLocked(newParent) : nullptr;
    if (record == nullptr || (newParent != nullptr && parent == nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The previous value is the parent, so a top-level window returns null even when owned.
    HWND previous = record->parent;
    if (std::vector<HWND>* siblings = SiblingsLocked(*record))
        std::erase(*siblings, window);
    record->parent = newParent;
    // The window goes to the top of its new sibling order. Its style and owner are left as they
    // were.
    if (parent != nullptr)
        parent->children.insert(parent->children.begin(), window);
    else
        g_topLevel.insert(g_topLevel.begin(), window);
    return previous;
}

HWND GetWindow(HWND window, UINT relation) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return nullptr;
    // GW_CHILD is the front of the children list and GW_OWNER is the owner field. Every other
    // relation walks the window's sibling list.
    if (relation == GW_CHILD)
        return record->children.empty() ? nullptr : record->children.front();
    if (relation == GW_OWNER)
        return record->owner;
    std::vector<HWND>* siblings = SiblingsLocked(*record);
    if (siblings == nullptr || siblings->empty())
        return nullptr;
    auto at = std::find(siblings->begin(), siblings->end(), window);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        // NEXT is the entry after this window in list order, so it is null for the last; PREV is
        // null for the first.
        return (at == siblings->end() || at + 1 == siblings->end()) ? nullptr : *(at + 1);
    case GW_HWNDPREV:
        return (at == siblings->end() || at == siblings->begin()) ? nullptr : *(at - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND window) {
    // A null window asks for the top of the top-level z-order.
    if (window == nullptr) {
        std::lock_guard lock(UserLock());
        return g_topLevel.empty() ? nullptr : g_topLevel.front();
    }
    return GetWindow(window, GW_CHILD);
}

HWND GetDesktopWindow() {
    // There is no desktop record, so callers get a null handle.
    return nullptr;
}

// Follows parent links only, not owners, so it is TRUE for any descendant and FALSE for the window
// itself.
BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    while (record != nullptr && record->parent != nullptr) {
        if (record->parent == parent)
            return TRUE;
        record = FindWindowLocked(record->parent);
    }
    return FALSE;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(dialog);
    if (record == nullptr)
        return nullptr;
    // Only direct children are searched. The first match in list order wins, comparing the id
    // after truncating it to int.
    for (HWND child : record->children) {
        Window* control = FindWindowLocked(child);
        if (control != nullptr && static_cast<int>(control->id) == id)
            return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    // A top-level window's id reads as 0.
    return record != nullptr && record->parent != nullptr ? static_cast<int>(record->id) : 0;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
    std::vector<HWND> all;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(parent);
        if (record == nullptr)
            return FALSE;
        // Children are pushed in reverse so they pop in list order, giving a depth-first walk. For
        // children [A, B] where A has [A1], the order is A, A1, B.
        std::vector<HWND> pending(record->children.rbegin(), record->children.rend());
        while (!pending.empty()) {
            HWND next = pending.back();
            pending.pop_back();
            Window* child = FindWindowLocked(next);
            if (child == nullptr)
                continue;
            all.push_back(next);
            pending.insert(pending.end(), child->children.rbegin(), child->children.rend());
        }
    }
    // The list was taken under the lock and callbacks run unlocked. Windows destroyed in between
    // are skipped, and windows created later are not visited. The result is TRUE even when the
    // callback stops early.
    for (HWND child : all)
        if (IsWindow(child) && !callback(child, param))
            break;
    return TRUE;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    auto wanted = className != nullptr ? FindWindowClass(className) : nullptr;
    // An unknown class name fails without scanning.
    if (className != nullptr && !wanted)
        return nullptr;
    std::lock_guard lock(UserLock());
    // Only top-level windows are searched, from the top of the z-order, so the topmost match is
    // returned.
    for (HWND handle : g_topLevel) {
        Window* record = FindWindowLocked(handle);
        if (record == nullptr || record->destroying)
            continue;
        if (wanted && record->windowClass != wanted)
            continue;
        if (windowName != nullptr && record->text != windowName)
            continue;
        return handle;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return 0;
    if (processId != nullptr)
        *processId = static_cast<DWORD>(::getpid());
    return record->queue->ThreadId();
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr || buffer == nullptr || size <= 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The name is copied as it was registered, with its original case.
    return CopyTextToBuffer(record->windowClass->name, buffer, size);
}
