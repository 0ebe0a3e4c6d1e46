#pragma once
// The rows of the property grid: a value row (name and value text) or a section row (a title
// across the grid), with the paint resources both draw with.

#include "platform/ui/afxwin.h"

// Row state flags.
constexpr DWORD PRS_READONLY = 0x01;   // drawn embossed, never edited
constexpr DWORD PRS_NAMECOLOR = 0x02;  // the name in the row's own name colour
constexpr DWORD PRS_VALUECOLOR = 0x04; // the value in the row's own value colour

// Buddy flags: the windows that stand beside the row's editor.
constexpr DWORD PRB_MORE = 0x01;    // a "..." button
constexpr DWORD PRB_CHOICES = 0x02; // a drop-down choices button
constexpr DWORD PRB_SPIN = 0x10;    // an up-down control

// Row kinds.
constexpr int PRK_VALUE = 0;
constexpr int PRK_SECTION = 1;

// The pens, brushes, colours and font rows are drawn with, made by the grid from the system
// colours of the moment it is built.
struct CPropertyPaintResources {
    CPropertyPaintResources();
    ~CPropertyPaintResources();
    CPropertyPaintResources(const CPropertyPaintResources&) = delete;
    CPropertyPaintResources& operator=(const CPropertyPaintResources&) = delete;

    HPEN facePen;
    HPEN highlightPen;
    HPEN shadowPen;
    HPEN darkShadowPen;
    HBRUSH faceBrush;
    HBRUSH sectionBrush;
    COLORREF backgroundColor;
    COLORREF nameColor;
    COLORREF valueColor;
    COLORREF sectionColor;
    HFONT font;
    int nameWidth = 150;
};

class CPropertyRow {
public:
    CPropertyRow() = default;
    CPropertyRow(LPCSTR name, LPCSTR valueText, int kind = PRK_VALUE)
        : m_name(name), m_valueText(valueText), m_kind(kind) {}
    virtual ~CPropertyRow() = default;
    CPropertyRow(const CPropertyRow&) = delete;
    CPropertyRow& operator=(const CPropertyRow&) = delete;

    // Draws the row in the rectangle, selected or not.
    virtual void Draw(HDC dc, int left, int top, int right, int bottom,
                      const CPropertyPaintResources& resources, BOOL selected);

    CString m_name;
    CString m_valueText;
    DWORD m_state = 0;
    int m_indent = 0;
    COLORREF m_nameColor = 0;
    COLORREF m_valueColor = 0;
    const CRuntimeClass* m_editorClass = nullptr;
    DWORD m_buddyFlags = 0;
    BOOL m_owned = FALSE;
    int m_kind = PRK_VALUE;
    void* m_userData = nullptr;
};

class CPropertySectionRow : public CPropertyRow {
public:
    CPropertySectionRow(LPCSTR name, void* userData) : CPropertyRow(name, "", PRK_SECTION) {
        m_userData = userData;
    }
    void Draw(HDC dc, int left, int top, int right, int bottom,
              const CPropertyPaintResources& resources, BOOL selected) override;
};
