#pragma once
// CByteGrid: all 256 byte values as a grid of 8 x 32 cells of 32 pixels, each showing the
// character and its code ("0x%02x"), from which the user picks one with the mouse, the arrow
// keys or by typing the character. A change of the selection is announced to the parent as
// WM_NOTIFY NMBYTEGRID with code BGN_SELCHANGE, carrying the new and the previous byte.

#include "platform/ui/afxwin.h"

constexpr UINT BGN_SELCHANGE = static_cast<UINT>(-101);

struct NMBYTEGRID {
    NMHDR hdr;
    BYTE newSelection;
    BYTE oldSelection;
};

class CByteGrid : public CWnd {
    DECLARE_DYNAMIC(CByteGrid)
public:
    static constexpr int kColumns = 8;
    static constexpr int kRows = 32;
    static constexpr int kCellSize = 32;

    // The colours of one cell state.
    struct CellColours {
        COLORREF character;
        COLORREF code;
        COLORREF background;
    };
    enum class CellState { Normal, Selected, SelectedInactive };

    CByteGrid();

    void SetSelection(BYTE value, BOOL notify);
    BYTE GetSelection() const { return m_selection; }
    void Redraw();

    // The owner may change the fonts (null: DEFAULT_GUI_FONT) and colours after construction.
    void SetCharacterFont(HFONT font) { m_characterFont = font; }
    void SetCodeFont(HFONT font) { m_codeFont = font; }
    void SetCellColours(CellState state, CellColours colours);
    const CellColours& GetCellColours(CellState state) const;

    // The byte whose cell holds a point of the client area.
    BYTE ByteAt(CPoint point) const;
    // The rectangle of a byte's cell in client coordinates.
    CRect CellRect(BYTE value) const;

protected:
    int OnCreate(LPCREATESTRUCT create) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    UINT OnGetDlgCode() override;
    void OnLButtonDown(UINT flags, CPoint point) override;
    void OnLButtonDblClk(UINT flags, CPoint point) override;
    void OnSetFocus(CWnd* previous) override;
    void OnKillFocus(CWnd* next) override;
    void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
    void OnChar(UINT character, UINT repeat, UINT flags) override;
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar) override;
    void OnVScroll(UINT code, UINT position, CWnd* scrollBar) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point) override;

private:
    void UpdateScrollBars();
    void Scroll(int bar, UINT code, UINT position);
    void DrawCell(CDC& dc, BYTE value);

    BYTE m_selection = 10;
    int m_horizontalOffset = 0; // 0 or negative
    int m_verticalOffset = 0;
    HFONT m_characterFont = nullptr;
    HFONT m_codeFont = nullptr;
    COLORREF m_gridColour;
    CellColours m_colours[3];
};
