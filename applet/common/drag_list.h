#pragma once
// CDragListCtrl: a list view whose rows the user drags into a new order. A drag starts on the
// list's LVN_BEGINDRAG (when SetColumnCount enabled dragging); each move of the mouse that
// reaches another row moves the dragged row there and tells the parent with WM_NOTIFY
// NMDRAGLIST (code DLN_ROWMOVED) carrying the new and the old index.

#include "platform/ui/afxwin.h"

#include <vector>

constexpr UINT DLN_ROWMOVED = static_cast<UINT>(-1000);

struct NMDRAGLIST {
    NMHDR hdr;
    int newIndex;
    int oldIndex;
};

class CDragListCtrl : public CListCtrl {
    DECLARE_DYNAMIC(CDragListCtrl)
public:
    // Enables dragging; n columns are moved with a row.
    void SetColumnCount(int count);
    BOOL IsDragging() const { return m_dragging; }

    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnCaptureChanged(CWnd* window) override;

private:
    void MoveRow(int from, int to);

    bool m_dragging = false;
    int m_columnCount = 0;
    bool m_enabled = false;
};
