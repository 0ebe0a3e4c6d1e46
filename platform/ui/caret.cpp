// The thread's caret.

#include "platform/ui/caret.h"

#include "platform/ui/window.h"

namespace {

// A null owner means the thread has no caret, and DestroyCaret returns to this state.
struct Caret {
    HWND owner = nullptr;
    SIZE size{};
    POINT position{};
    int hidden = 1; // a new caret is hidden until ShowCaret
};

// The caret belongs to the thread, as on the platform.
thread_local Caret t_caret;

} // namespace

BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
    if (!IsWindow(window))
        return FALSE;
    // Replaces any caret the thread already had. The new caret starts at 0,0 and hidden, and the
    // bitmap is not kept.
    t_caret = Caret{window, SIZE{width, height}, POINT{0, 0}, 1};
    return TRUE;
}

BOOL DestroyCaret() {
    if (t_caret.owner == nullptr)
        return FALSE;
    t_caret = Caret{};
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    if (t_caret.owner == nullptr)
        return FALSE;
    t_caret.position = POINT{x, y};
    return TRUE;
}

// Answers the stored position even when there is no caret; after DestroyCaret that is 0,0.
BOOL GetCaretPos(LPPOINT point) {
    if (point == nullptr)
        return FALSE;
    *point = t_caret.position;
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    if (t_caret.owner == nullptr || (window != nullptr && window != t_caret.owner))
        return FALSE;
    // The count never drops below zero. After two HideCaret calls, two ShowCaret calls are needed,
    // and extra ShowCaret calls change nothing.
    if (t_caret.hidden > 0)
        --t_caret.hidden;
    return TRUE;
}

BOOL HideCaret(HWND window) {
    if (t_caret.owner == nullptr || (window != nullptr && window != t_caret.owner))
        return FALSE;
    ++t_caret.hidden;
    return TRUE;
}

namespace vsp::ui {

HWND CaretOwner() {
    // If the owner window has been destroyed, there is no owner.
    return IsWindow(t_caret.owner) ? t_caret.owner : nullptr;
}

bool IsCaretVisible() {
    return CaretOwner() != nullptr && t_caret.hidden == 0;
}

} // namespace vsp::ui
