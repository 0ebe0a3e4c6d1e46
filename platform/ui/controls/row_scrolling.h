#pragma once
// Internal to the list controls: the vertical scrolling of rows of one height. A list keeps the
// index of the first row it shows (its top); these keep the top within the rows, mirror it in the
// window's vertical scroll bar, and turn scroll requests and navigation keys into rows.

#include "platform/ui/user_types.h"

#include <optional>

namespace vsp::ui {

// Sets the vertical scroll bar to the rows, the page and the top; the top as the bar kept it.
int UpdateRowScrollBar(HWND window, int top, int rowCount, int rowsPerPage);

// Moves the top to `wanted` kept within the rows, with the scroll bar and a redraw; nothing when
// the top stays where it is.
void ScrollRowsTo(HWND window, int& top, int wanted, int rowCount, int rowsPerPage);

// Scrolls as little as shows the row; nothing for a negative index.
void ScrollRowIntoView(HWND window, int& top, int index, int rowCount, int rowsPerPage);

// The top that a WM_VSCROLL or WM_MOUSEWHEEL asks for; none for the other scroll requests.
std::optional<int> RequestedTop(UINT message, WPARAM wParam, int top, int rowsPerPage);

// The row a navigation key (the arrows up and down, the page keys, Home and End) moves to from
// `current`, kept within the rows, of which there must be some; none for the other keys.
std::optional<int> KeyTargetRow(WPARAM key, int current, int rowCount, int rowsPerPage);

} // namespace vsp::ui
