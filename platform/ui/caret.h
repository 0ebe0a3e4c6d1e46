#pragma once
// The caret: one per user-interface thread, owned by a window, with a size, a position in the
// owner's client coordinates and a visibility count. Nothing blinks; the state is kept so that a
// control's caret can be read back (GetCaretPos).

#include "platform/ui/user_types.h"

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);

namespace vsp::ui {

// The window that owns the calling thread's caret, and whether it shows.
HWND CaretOwner();
bool IsCaretVisible();

} // namespace vsp::ui
