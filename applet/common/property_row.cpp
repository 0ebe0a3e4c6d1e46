// The property grid's rows and their drawing.

#include "applet/common/property_row.h"

// Creates the pens and brushes once from system colours and draws the rows with them. A plain row
// draws its separator line and the two boundary lines at the shared name width, fills both columns
// with the face colour, then writes the name and value, embossed when the row is read-only. A
// section row fills its area with the section brush and writes its title.
CPropertyPaintResources::CPropertyPaintResources()
    : facePen(CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNFACE))),
      highlightPen(CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNHIGHLIGHT))),
      shadowPen(CreatePen(PS_SOLID, 0, GetSysColor(COLOR_BTNSHADOW))),
      darkShadowPen(CreatePen(PS_SOLID, 0, GetSysColor(COLOR_3DDKSHADOW))),
      faceBrush(CreateSolidBrush(GetSysColor(COLOR_BTNFACE))),
      sectionBrush(CreateSolidBrush(GetSysColor(COLOR_INACTIVECAPTION))),
      backgroundColor(GetSysColor(COLOR_BTNFACE)), nameColor(GetSysColor(COLOR_WINDOWTEXT)),
      valueColor(RGB(0, 0, 128)), sectionColor(GetSysColor(COLOR_INACTIVECAPTIONTEXT)),
      font(GetStockObject(DEFAULT_GUI_FONT)) {}

CPropertyPaintResources::~CPropertyPaintResources() {
    // The font is a stock object, so it is left out of the deletion.
    for (HGDIOBJ object : {facePen, highlightPen, shadowPen, darkShadowPen, faceBrush, sectionBrush})
        DeleteObject(object);
}

namespace {

void Line(HDC dc, HPEN pen, int x1, int y1, int x2, int y2) {
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
    SelectObject(dc, previous);
}

void Text(HDC dc, const CString& text, RECT rect, COLORREF colour) {
    SetTextColor(dc, colour);
    DrawTextA(dc, text, text.GetLength(), &rect, DT_SINGLELINE | DT_VCENTER);
}

} // namespace

void CPropertyRow::Draw(HDC dc, int left, int top, int right, int bottom,
                        const CPropertyPaintResources& resources, BOOL selected) {
    // The boundary lines at x and x + 1 must match GetRowRect, where the value column starts at
    // nameWidth + 2.
    const int x = resources.nameWidth;
    int nameTop = top;
    // A selected row gets a dark top line and a light bottom line, which gives it a sunken look,
    // and its columns start one pixel lower.
    if (selected) {
        Line(dc, resources.darkShadowPen, left, top, right, top);
        nameTop = top + 1;
        Line(dc, resources.highlightPen, left, bottom - 1, right, bottom - 1);
    } else {
        Line(dc, resources.shadowPen, left, bottom - 1, right, bottom - 1);
    }
    Line(dc, resources.shadowPen, x, top, x, bottom);
    Line(dc, resources.highlightPen, x + 1, top, x + 1, bottom);
    RECT valueArea{x + 2, nameTop, right, bottom - 1};
    RECT nameArea{left, nameTop, x, bottom - 1};
    FillRect(dc, &valueArea, resources.faceBrush);
    FillRect(dc, &nameArea, resources.faceBrush);

    // Each indent level moves the name 10 pixels right: level 0 starts at 10, level 2 at 30.
    RECT nameText{(m_indent + 1) * 10, nameTop, x, bottom};
    RECT valueText{x + 5, top, right, bottom};
    if ((m_state & PRS_READONLY) != 0) {
        // Embossed: a white copy one pixel down and right, the shadow colour on top.
        RECT nameLight = nameText;
        RECT valueLight = valueText;
        OffsetRect(&nameLight, 1, 1);
        OffsetRect(&valueLight, 1, 1);
        Text(dc, m_name, nameLight, RGB(255, 255, 255));
        Text(dc, m_valueText, valueLight, RGB(255, 255, 255));
        Text(dc, m_name, nameText, GetSysColor(COLOR_BTNSHADOW));
        Text(dc, m_valueText, valueText, GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    // Per-row colours apply only when their PRS_ flag is set; otherwise the shared colours are
    // used.
    Text(dc, m_name, nameText, (m_state & PRS_NAMECOLOR) != 0 ? m_nameColor : resources.nameColor);
    Text(dc, m_valueText, valueText,
         (m_state & PRS_VALUECOLOR) != 0 ? m_valueColor : resources.valueColor);
}

void CPropertySectionRow::Draw(HDC dc, int left, int top, int right, int bottom,
                               const CPropertyPaintResources& resources, BOOL) {
    RECT area{left, top, right, bottom + 1};
    FillRect(dc, &area, resources.sectionBrush);
    RECT title{left + 10, top, right, bottom};
    Text(dc, m_name, title, resources.sectionColor);
}
