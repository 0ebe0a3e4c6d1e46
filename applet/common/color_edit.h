#pragma once
// CColorEdit: a single-line edit control of the system's own making (window class "COLOREDIT")
// that keeps a colour per character, so that the bytes selected in one pane of the binary-value
// editor can be highlighted in the other. Characters are bytes (zero included). Window style
// bit CES_HEXONLY restricts typing to hexadecimal digits and the blank. The control reports
// EN_CHANGE after every change of its characters, EN_SELCHANGE after every SetSel and
// EN_KILLFOCUS when the focus leaves, as WM_COMMAND to its parent.

#include "platform/ui/afxwin.h"

#include <vector>

constexpr char COLOREDIT_CLASS[] = "COLOREDIT";
constexpr DWORD CES_HEXONLY = 0x4000;

// Registers the "COLOREDIT" window class (once; dialog templates place such controls by class
// name and DDX_Control subclasses them).
BOOL RegisterColorEditClass(HINSTANCE instance);

class CColorEdit : public CWnd {
    DECLARE_DYNAMIC(CColorEdit)
public:
    struct Cell {
        DWORD character; // a byte, held in a 32-bit field
        COLORREF colour;
    };

    CColorEdit();

    // Replaces all characters (in the current colour), scrolls to the start and selects
    // nothing at 0.
    void SetText(const BYTE* data, int count);
    // Selects from anchor to caret (in either order) and places the caret; without force an
    // unchanged or still empty selection is not repainted.
    void SetSel(int anchor, int caret, BOOL force = FALSE);
    void GetSel(int* start, int* end) const;
    // Colours the characters from..to inclusive (to -1 or past the end: the last one).
    void SetColor(int from, int to, COLORREF colour);
    int CharFromX(int x);
    void Copy();
    void Cut();
    void Paste();

    int GetCount() const { return static_cast<int>(m_cells.size()); }
    const std::vector<Cell>& GetCells() const { return m_cells; }
    std::vector<BYTE> GetBytes() const;
    int GetCaret() const { return m_caret; }
    int GetFirstVisible() const { return m_firstVisible; }
    void SetCurrentColor(COLORREF colour) { m_currentColour = colour; }

    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnChar(UINT character, UINT repeat, UINT flags) override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnMouseMove(UINT flags, CPoint point) override;
    void OnLButtonUp(UINT flags, CPoint point) override;
    void OnSetFocus(CWnd* previous) override;
    void OnKillFocus(CWnd* next) override;
    UINT OnGetDlgCode() override;
    void NotifyParent(UINT code);

private:
    int CharacterWidth(int index);
    void DeleteSelection();
    void Insert(const BYTE* bytes, int count);

    std::vector<Cell> m_cells;
    HFONT m_font;
    COLORREF m_currentColour;
    int m_firstVisible = 0;
    int m_caret = 0;
    int m_selectionStart = 0;
    int m_selectionEnd = 0;
    int m_anchor = -1;
    bool m_mouseSelecting = false;
};
