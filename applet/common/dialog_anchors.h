#pragma once
// CDialogAnchors: keeps controls at their distance from a resizable dialog's right and bottom
// edges. Each anchor remembers the margins the control had when it was added; Resize (from the
// dialog's WM_SIZE) stretches or moves every control in one deferred batch.

#include "platform/ui/afxwin.h"

#include <vector>

constexpr UINT ANCHOR_STRETCH_WIDTH = 0x01;  // the right edge keeps its margin
constexpr UINT ANCHOR_STRETCH_HEIGHT = 0x02; // the bottom edge keeps its margin
constexpr UINT ANCHOR_MOVE_RIGHT = 0x04;     // the control keeps its width and right margin
constexpr UINT ANCHOR_MOVE_DOWN = 0x08;      // the control keeps its height and bottom margin
constexpr UINT ANCHOR_LIST_COLUMN = 0x10;    // a list view whose first column follows its width

class CDialogAnchors {
public:
    // FALSE for a missing item, or a control of another dialog than the earlier anchors'.
    BOOL Add(CWnd* dialog, UINT itemId, UINT flags);
    BOOL Add(CWnd* control, UINT flags);
    void Resize(int cx, int cy);

private:
    struct Anchor {
        HWND control;
        int rightMargin;
        int bottomMargin;
        UINT flags;
    };
    // Set on an anchor whose list column grows after the batch.
    static constexpr UINT kGrowColumn = 0x20;

    HWND m_dialog = nullptr;
    std::vector<Anchor> m_anchors;
};
