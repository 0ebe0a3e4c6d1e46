// Dialog resize anchors.

#include "applet/common/dialog_anchors.h"

#include <algorithm>

// Looks the item up among the dialog's children by id and anchors it; FALSE when there is no such
// item.
BOOL CDialogAnchors::Add(CWnd* dialog, UINT itemId, UINT flags) {
    HWND item = ::GetDlgItem(dialog->m_hWnd, static_cast<int>(itemId));
    return item != nullptr && Add(CWnd::FromHandle(item), flags);
}

BOOL CDialogAnchors::Add(CWnd* control, UINT flags) {
    if (control == nullptr || control->m_hWnd == nullptr)
        return FALSE;
    HWND parent = ::GetParent(control->m_hWnd);
    // The first control fixes the dialog. A control with another parent is refused, so every
    // margin refers to one client area.
    if (m_dialog != nullptr && parent != m_dialog)
        return FALSE;
    m_dialog = parent;
    CRect client;
    ::GetClientRect(parent, &client);
    CRect rect;
    control->GetWindowRect(&rect);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // Margins are taken once, here: a 500-wide client with a control ending at 480 keeps a right
    // margin of 20. The internal grow bit is stripped from the caller's flags.
    m_anchors.push_back(Anchor{control->m_hWnd, client.right - rect.right, client.bottom - rect.bottom,
                               flags & ~kGrowColumn});
    return TRUE;
}

void CDialogAnchors::Resize(int cx, int cy) {
    HDWP batch = BeginDeferWindowPos(static_cast<int>(m_anchors.size()));
    for (Anchor& anchor : m_anchors) {
        // Clears any grow bit left from an earlier call before deciding again. A destroyed control
        // is skipped.
        anchor.flags &= ~kGrowColumn;
        if (!::IsWindow(anchor.control))
            continue;
        CRect rect;
        ::GetWindowRect(anchor.control, &rect);
        ::MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&rect), 2);
        int left = rect.left;
        int top = rect.top;
        int width = rect.Width();
        int height = rect.Height();
        // Stretching wins over moving on the same axis. With cx 600 and a margin of 20, a control
        // at left 10 stretches to width 570; a moving control of width 100 goes to left 480.
        if ((anchor.flags & ANCHOR_STRETCH_WIDTH) != 0)
            width = cx - anchor.rightMargin - left;
        else if ((anchor.flags & ANCHOR_MOVE_RIGHT) != 0)
            left = cx - anchor.rightMargin - width;
        if ((anchor.flags & ANCHOR_STRETCH_HEIGHT) != 0)
            height = cy - anchor.bottomMargin - top;
        else if ((anchor.flags & ANCHOR_MOVE_DOWN) != 0)
            top = cy - anchor.bottomMargin - height;
        if (left == rect.left && top == rect.top && width == rect.Width() && height == rect.Height())
            continue;
        // A list view's first column follows the width change. Shrinking by 30 takes 30 from the
        // column now, but never below 0. Growing waits until the control has its new size.
        if ((anchor.flags & ANCHOR_LIST_COLUMN) != 0) {
            int change = width - rect.Width();
            if (change < 0) {
                // Narrowed before the move, so that no horizontal scroll bar shows.
                int column = static_cast<int>(::SendMessageA(anchor.control, LVM_GETCOLUMNWIDTH, 0, 0));
                ::SendMessageA(anchor.control, LVM_SETCOLUMNWIDTH, 0,
                               MAKELPARAM(static_cast<DWORD>(std::max(column + change, 0)), 0));
            } else if (change > 0) {
                anchor.flags |= kGrowColumn;
            }
        }
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        // The move or size part that did not change is skipped.
        if (left == rect.left && top == rect.top)
            flags |= SWP_NOMOVE;
        if (width == rect.Width() && height == rect.Height())
            flags |= SWP_NOSIZE;
        batch = DeferWindowPos(batch, anchor.control, nullptr, left, top, width, height, flags);
    }
    EndDeferWindowPos(batch);
    // After the batch, each growing list's first column is set to the whole new client width.
    for (Anchor& anchor : m_anchors) {
        if ((anchor.flags & kGrowColumn) == 0 || !::IsWindow(anchor.control))
            continue;
        CRect client;
        ::GetClientRect(anchor.control, &client);
        ::SendMessageA(anchor.control, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(static_cast<DWORD>(client.right), 0));
        anchor.flags &= ~kGrowColumn;
    }
}
