#pragma once
// CPropertyCtrl: the owner-drawn grid of name/value rows on which settings are shown and
// edited. It draws the rows, keeps a selection, scrolls, lets the user drag the boundary
// between the name and value columns, and opens one in-place editor (inplace_editors.h) over
// the value of the selected row. It takes no decisions about values: every step of an edit is
// announced to the parent as WM_NOTIFY (NMPROPERTYITEM with one of the PGN_ codes below) and the
// answer tells the grid and the editor what to do; a parent that does not answer leaves every
// step to its default.
//
// The grid, its rows, editors and buddy windows live on the user-interface thread.

#include "applet/common/property_row.h"
#include "platform/ui/afxwin.h"

#include <map>
#include <memory>
#include <vector>

class CInPlaceCtrl;
class CPropertyCtrl;

// Notification codes, with the param they carry and what the parent's answer means.
constexpr int PGN_DBLCLK = -3;      // left double click; param null
constexpr int PGN_RCLICK = -5;      // right button down
constexpr int PGN_RDBLCLK = -6;     // right double click
constexpr int PGN_LOADING = 1;      // < 0 refuse the edit, 0 editor loads, > 0 parent loaded it
constexpr int PGN_LOADED = 2;       //
constexpr int PGN_LOADFAILED = 3;   // 0: the editor beeps
constexpr int PGN_FILLCHOICES = 4;  // param: the CChoisesList; < 0 or empty: no list
constexpr int PGN_SAVING = 5;       // param: null, or the list; < 0 fail, 0 default, > 0 parent saved
constexpr int PGN_SAVED = 6;        // < 0: the save failed
constexpr int PGN_SAVEFAILED = 7;   // 0: the editor beeps
constexpr int PGN_ENDEDIT = 8;      //
constexpr int PGN_MORE = 9;         // the "..." button was clicked
constexpr int PGN_CHOICES = 10;     // non-zero: the parent handled the choices button
constexpr int PGN_SPINRANGE = 11;   // param: PROPERTYSPINRANGE*; > 0 filled
constexpr int PGN_TEXTLIMIT = 12;   // param: int*; > 0 applies the limit

// GetRowRect flags.
constexpr UINT PGR_CLIPOUTSIDE = 0x01; // all zero when the row lies wholly outside
constexpr UINT PGR_CLIPTOCLIENT = 0x02;
constexpr UINT PGR_NAME = 0x04;
constexpr UINT PGR_VALUE = 0x08;
constexpr UINT PGR_INNER = 0x10;
constexpr UINT PGR_TOBOTTOM = 0x20;

// The record of every notification, sent by pointer as WM_NOTIFY's lParam.
struct NMPROPERTYITEM {
    NMHDR hdr;
    int row;
    CPropertyRow* rowItem;
    CInPlaceCtrl* editor;
    void* param;
};

// The record of PGN_SPINRANGE.
struct PROPERTYSPINRANGE {
    int min = 0;
    int max = 0;
    std::vector<UDACCEL> accel;
};

// A window the grid keeps in its cache: an editor or a buddy. Made by runtime class.
class CPropertyCtrlChildWnd : public CWnd {
    DECLARE_DYNAMIC(CPropertyCtrlChildWnd)
public:
    virtual BOOL Create(CPropertyCtrl* grid, UINT id) = 0;
};

class CPropertyCtrl : public CWnd {
    DECLARE_DYNAMIC(CPropertyCtrl)
public:
    static constexpr int kRowHeight = 18;
    static constexpr int kMinimumNameWidth = 20;
    // The control id the host dialogs give the grid.
    static constexpr UINT kHostId = 0xE900;

    CPropertyCtrl();
    ~CPropertyCtrl() override;

    int InsertRow(int index, CPropertyRow* row);
    int InsertItem(int index, LPCSTR name, LPCSTR valueText, void* userData,
                   const CRuntimeClass* editorClass, DWORD buddyFlags);
    int InsertSection(int index, LPCSTR name, void* userData);
    void RemoveAll();
    BOOL SelectRow(int row);
    BOOL EndEditing();
    BOOL CommitEdit();
    void SetNameWidth(int width);
    void InvalidateRow(int row);
    void GetRowRect(int row, RECT* rect, UINT flags) const;
    int RowFromPoint(POINT point) const;
    CPropertyCtrlChildWnd* GetEditor(const CRuntimeClass* editorClass);
    // Fills the record and sends WM_NOTIFY to the parent; the parent's answer.
    virtual LRESULT Notify(int code, int row, CInPlaceCtrl* editor, void* param);
    void EnsureVisible(int row);
    void ScrollTo(int top);
    BOOL UpdateScrollBar();

    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    CPropertyRow* GetRow(int row) const;
    int GetCurrentRow() const { return m_currentRow; }
    int GetTopRow() const { return m_topRow; }
    int GetNameWidth() const { return m_nameWidth; }
    int GetRowHeight() const { return m_rowHeight; }
    CInPlaceCtrl* GetCurrentEditor() const { return m_currentEditor; }
    // Whole rows that fit the client area.
    int GetPageSize() const;

    BOOL PreCreateWindow(CREATESTRUCTA& create) override;
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    int OnCreate(LPCREATESTRUCT create) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnKillFocus(CWnd* next) override;
    void OnSetFocus(CWnd* previous) override;
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) override;
    void OnRButtonDown(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnRButtonDblClk(UINT flags, CPoint point) override;
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    bool InBoundaryBand(int x) const;
    void EndMouseActions();
    void MoveSelection(int steps, bool down);
    void DrawRow(CDC& dc, int row, const CRect& rect);

    std::vector<CPropertyRow*> m_rows;
    int m_topRow = 0;
    int m_currentRow = -1;
    int m_rowHeight = kRowHeight;
    int m_nameWidth = 150;
    CPropertyPaintResources m_paint;
    CDC m_memoryDC;
    CBitmap m_rowBitmap;
    CBitmap* m_previousBitmap = nullptr;
    bool m_paintThroughMemory = false;
    std::map<const CRuntimeClass*, std::unique_ptr<CPropertyCtrlChildWnd>> m_editors;
    CInPlaceCtrl* m_currentEditor = nullptr;
    bool m_columnDrag = false;
    bool m_mouseSelect = false;
    int m_dragOffset = 0;
    bool m_moreRowsThanPage = false;
};
