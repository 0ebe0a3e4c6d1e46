/*
 * Wraps device-context and GDI object handles in objects whose public handle member (m_hObject,
 * m_hDC) is what the drawing calls pass to the platform, so many CDC members are one-line forwards
 * to the same-named API function on m_hDC. A GDI object reaches a context through SelectObject.
 * The raw-handle overload hands back the platform's answer, the handle previously selected, which
 * must be selected back before the newly selected object is deleted. CPaintDC and CClientDC tie
 * getting and releasing a context to construction and destruction, keeping the window handle for
 * the release, and CWindowDC is the same type as CClientDC.
 */
#pragma once
// The class library's drawing classes: device contexts (CDC, CPaintDC, CClientDC, CWindowDC)
// and GDI objects (CGdiObject, CFont, CPen, CBrush, CBitmap). An object owns its handle unless
// it was made by FromHandle (a temporary wrapper of a handle someone else owns) or detached.
// Temporary wrappers belong to the thread that asked for them and live until their handle does.

#include "platform/ui/gdi.h"
#include "platform/ui/mfc_core.h"
#include "platform/ui/mfc_geometry.h"

// Copying is deleted so that one handle never has two owning objects.
class CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)
public:
    CGdiObject() = default;
    ~CGdiObject() override;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    static CGdiObject* FromHandle(HGDIOBJ object);
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    // Both give the raw handle, null while nothing is attached; the conversion lets the object go
    // straight into platform calls that take an HGDIOBJ.
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // Copies the handle's description into buffer through GetObjectA; size must match the
    // structure for the handle's kind, as GetLogFont (LOGFONTA) and GetBitmap (BITMAP) pass it,
    // and the answer is the number of bytes written, 0 on failure.
    int GetObject(int size, LPVOID buffer) const { return ::GetObjectA(m_hObject, size, buffer); }
    BOOL CreateStockObject(int index);
    // Marks a wrapper made by FromHandle: it never deletes the handle.
    void MarkTemporary() { m_temporary = true; }

    // Public so that CDC can hand it straight to the platform, as FillRect and FrameRect do with a
    // brush's handle.
    HGDIOBJ m_hObject = nullptr;

private:
    bool m_temporary = false;
};

class CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)
public:
    static CFont* FromHandle(HFONT font);
    BOOL CreateFontIndirect(const LOGFONTA* font);
    // A font of the given size in tenths of a point.
    BOOL CreatePointFont(int pointSize, LPCSTR face);
    int GetLogFont(LOGFONTA* font) const { return GetObject(sizeof(LOGFONTA), font); }
};

class CPen : public CGdiObject {
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour);
};

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    // Explicit, so a COLORREF is never turned into a brush by an implicit conversion.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    static CBrush* FromHandle(HBRUSH brush);
    BOOL CreateSolidBrush(COLORREF colour);
    BOOL CreateSysColorBrush(int index);
};

class CBitmap : public CGdiObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    static CBitmap* FromHandle(HBITMAP bitmap);
    BOOL LoadBitmap(UINT id);
    BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
    int GetBitmap(BITMAP* bitmap) const { return GetObject(sizeof(BITMAP), bitmap); }
};

class CWnd;

// Copying is deleted for the same reason as in CGdiObject: one context handle, one owning object.
class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    static CDC* FromHandle(HDC dc);
    BOOL Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CGdiObject* SelectObject(CGdiObject* object);
    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CBitmap* SelectObject(CBitmap* bitmap);
    // Answers what the platform answers: the object of that kind selected before, or null on
    // failure.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectStockObject(int index);
    // SaveDC answers a positive level to pass to RestoreDC, 0 on failure; RestoreDC(-1) goes back
    // to the most recent save.
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int SetTextCharacterExtra(int extra) { return ::SetTextCharacterExtra(m_hDC, extra); }
    int GetTextCharacterExtra() const { return ::GetTextCharacterExtra(m_hDC); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    // rect is dereferenced, so it must not be null; the clip becomes its intersection with the
    // rectangle, and the answer is the region type, ERROR on failure.
    int IntersectClipRect(LPCRECT rect) {
        return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }

    CSize GetTextExtent(LPCSTR text, int count) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
    BOOL GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
    // widths must hold last - first + 1 entries: for 'A' to 'Z' (65 to 90) that is 26.
    BOOL GetCharWidth(UINT first, UINT last, LPINT widths) const {
        return ::GetCharWidthA(m_hDC, first, last, widths);
    }
    // A count of -1 makes the platform measure a null-terminated text; the CString overload passes
    // the string's own length instead.
    int DrawText(LPCSTR text, int count, LPRECT rect, UINT format) {
        return ::DrawTextA(m_hDC, text, count, rect, format);
    }
    int DrawText(const CString& text, LPRECT rect, UINT format) {
        return ::DrawTextA(m_hDC, text, text.GetLength(), rect, format);
    }
    BOOL TextOut(int x, int y, LPCSTR text, int count) {
        return ::TextOutA(m_hDC, x, y, text, count);
    }
    BOOL TextOut(int x, int y, const CString& text) {
        return ::TextOutA(m_hDC, x, y, text, text.GetLength());
    }
    // widths may be null for the font's own spacing; otherwise it holds one advance for each of
    // the count characters.
    BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCSTR text, UINT count,
                    LPINT widths) {
        return ::ExtTextOutA(m_hDC, x, y, options, rect, text, count, widths);
    }
    // A null brush is passed on as a null handle rather than dereferenced; FrameRect does the
    // same.
    void FillRect(LPCRECT rect, CBrush* brush) {
        ::FillRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : nullptr);
    }
    void FillSolidRect(LPCRECT rect, COLORREF colour);
    void FrameRect(LPCRECT rect, CBrush* brush) {
        ::FrameRect(m_hDC, rect, brush != nullptr ? brush->m_hObject : nullptr);
    }
    void InvertRect(LPCRECT rect) { ::InvertRect(m_hDC, rect); }
    BOOL Rectangle(int left, int top, int right, int bottom) {
        return ::Rectangle(m_hDC, left, top, right, bottom);
    }
    BOOL Rectangle(LPCRECT rect) {
        return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return ::LineTo(m_hDC, point.x, point.y); }
    // A null source becomes a null HDC, which only raster operations that ignore the source, such
    // as PATCOPY or BLACKNESS, accept.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                DWORD operation) {
        return ::BitBlt(m_hDC, x, y, width, height, source != nullptr ? source->m_hDC : nullptr,
                        sourceX, sourceY, operation);
    }
    BOOL PatBlt(int x, int y, int width, int height, DWORD operation) {
        return ::PatBlt(m_hDC, x, y, width, height, operation);
    }
    BOOL DrawFrameControl(LPRECT rect, UINT type, UINT state) {
        return ::DrawFrameControl(m_hDC, rect, type, state);
    }
    BOOL DrawEdge(LPRECT rect, UINT edge, UINT borders) {
        return ::DrawEdge(m_hDC, rect, edge, borders);
    }
    void DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

    // Public like CGdiObject::m_hObject; BitBlt reads it directly from the source context.
    HDC m_hDC = nullptr;

private:
    bool m_owned = false; // made by CreateCompatibleDC, deleted with the object
};

// The context of a WM_PAINT: BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    // The painted window, kept so the destructor can end the paint on it.
    HWND m_hWnd;
};

// A window's client-area context, released in the destructor.
class CClientDC : public CDC {
    DECLARE_DYNAMIC(CClientDC)
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

private:
    // Kept so the destructor can release this window's context.
    HWND m_hWnd;
};

using CWindowDC = CClientDC;
