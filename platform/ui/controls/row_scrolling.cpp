// The vertical scrolling shared by the list box and the list view.

#include "platform/ui/controls/row_scrolling.h"

#include "platform/ui/controls/control_support.h"

#include <algorithm>

namespace vsp::ui {

int UpdateRowScrollBar(HWND window, int top, int rowCount, int rowsPerPage) {
    // The bar's range is 0..rowCount-1 and its page is rowsPerPage. With 0 rows the range is 0..0.
    SCROLLINFO info{sizeof(SCROLLINFO),
                    SIF_RANGE | SIF_PAGE | SIF_POS,
                    0,
                    std::max(rowCount - 1, 0),
                    static_cast<UINT>(rowsPerPage),
                    top,
                    0};
    // SetScrollInfo returns the position the bar actually holds, which becomes the list's top.
    return SetScrollInfo(window, SB_VERT, &info, TRUE);
}

void ScrollRowsTo(HWND window, int& top, int wanted, int rowCount, int rowsPerPage) {
    // The highest top leaves a full last page. For example, 10 rows with 4 per page allow a top of
    // 0..6. When the rows fit in one page, the top can only be 0.
    int highest = std::max(rowCount - rowsPerPage, 0);
    int clamped = std::clamp(wanted, 0, highest);
    if (clamped == top)
        return;
    // The list holds its new top already while the scroll bar is told about it.
    top = clamped;
    // The top is read back from the scroll bar, so the list and the bar agree even if the bar
    // adjusted the position.
    top = UpdateRowScrollBar(window, top, rowCount, rowsPerPage);
    InvalidateRect(window, nullptr, TRUE);
}

void ScrollRowIntoView(HWND window, int& top, int index, int rowCount, int rowsPerPage) {
    if (index < 0)
        return;
    // A row above the view becomes the top. A row below the view becomes the last visible row:
    // index 9 with 4 rows per page gives top 6. Rows already visible cause no scroll.
    if (index < top)
        ScrollRowsTo(window, top, index, rowCount, rowsPerPage);
    else if (index >= top + rowsPerPage)
        ScrollRowsTo(window, top, index - rowsPerPage + 1, rowCount, rowsPerPage);
}

std::optional<int> RequestedTop(UINT message, WPARAM wParam, int top, int rowsPerPage) {
    // Each wheel notch moves the top by three rows, and positive deltas scroll up. For example, a
    // delta of +120 gives top - 3. The value is not clamped here.
    if (message == WM_MOUSEWHEEL)
        return top - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
    switch (LOWORD(wParam)) {
    case SB_LINEUP:
        return top - 1;
    case SB_LINEDOWN:
        return top + 1;
    case SB_PAGEUP:
        return top - rowsPerPage;
    case SB_PAGEDOWN:
        return top + rowsPerPage;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // The thumb position comes from the 16-bit high word of wParam.
        return HIWORD(wParam);
    default:
        return std::nullopt;
    }
}

std::optional<int> KeyTargetRow(WPARAM key, int current, int rowCount, int rowsPerPage) {
    int target = current;
    switch (key) {
    case VK_UP:
        target = current - 1;
        break;
    case VK_DOWN:
        target = current + 1;
        break;
    case VK_PRIOR:
        target = current - rowsPerPage;
        break;
    case VK_NEXT:
        target = current + rowsPerPage;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_END:
        target = rowCount - 1;
        break;
    default:
        return std::nullopt;
    }
    // std::clamp needs rowCount - 1 to be at least 0, which is why the rows must not be empty. For
    // example, VK_NEXT from row 8 with 4 per page in 10 rows gives 12, clamped to 9.
    return std::clamp(target, 0, rowCount - 1);
}

} // namespace vsp::ui
