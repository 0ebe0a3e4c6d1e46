#pragma once
// Calls of this layer that report to a window (WSAAsyncSelect) post their messages through a
// hook: windows and their message queues belong to the user-interface layer above this one,
// and the machine installs that layer's PostMessage here when it boots.

#include "platform/win32/types.h"

namespace vsp {

using WindowPoster = BOOL (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Installs the poster (null: none; posts then fail).
void SetWindowPoster(WindowPoster poster);
// Posts through the installed poster; FALSE when none is installed.
BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace vsp
