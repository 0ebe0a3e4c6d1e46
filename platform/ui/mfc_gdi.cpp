// The class library's drawing classes.

#include "platform/ui/mfc_gdi.h"

#include "platform/ui/mfc_app.h"
#include "platform/ui/mfc_window.h"
#include "platform/ui/resources.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

namespace {

// Temporary wrappers of handles owned elsewhere, per thread; a wrapper goes when its handle
// no longer exists.
thread_local std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> t_objects;
// Device contexts get the same per-thread wrapping as GDI objects.
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> t_contexts;

// Returns the per-thread wrapper of handle, making one when needed. A returned pointer stays
// usable only while its handle exists, because a later call may destroy the wrapper of a handle
// that GDI no longer knows.
template <class T> T* TemporaryObject(HGDIOBJ handle) {
    if (handle == nullptr)
        return nullptr;
    auto found = t_objects.find(handle);
    if (found != t_objects.end()) {
        // An entry is reused only when it has the asked type and GetObjectType still recognises
        // the handle. A CGdiObject wrapper asked for as a CFont is replaced by a new CFont
        // wrapper.
        if (auto* typed = dynamic_cast<T*>(found->second.get()); typed != nullptr && GetObjectType(handle) != 0)
            return typed;
        // The handle is cleared before the wrapper is destroyed, so the wrapper's destructor
        // leaves the handle alone.
        found->second->m_hObject = nullptr;
        t_objects.erase(found);
    }
    // Each miss also drops the wrappers of every handle deleted in the meantime, so the map does
    // not keep growing with dead handles.
    std::erase_if(t_objects, [](auto& entry) {
        if (GetObjectType(entry.first) != 0)
            return false;
        entry.second->m_hObject = nullptr;
        return true;
    });
    auto wrapper = std::make_unique<T>();
    wrapper->m_hObject = handle;
    // Marked temporary so that the destructor never deletes a handle owned elsewhere.
    wrapper->MarkTemporary();
    T* raw = wrapper.get();
    t_objects.emplace(handle, std::move(wrapper));
    return raw;
}

} // namespace

CGdiObject::~CGdiObject() {
    // A non-temporary object deletes its handle on destruction; call Detach first to keep the
    // handle.
    if (!m_temporary)
        DeleteObject();
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    return TemporaryObject<CGdiObject>(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    // Refuses a null handle and an object that already holds one; Detach or DeleteObject must come
    // first.
    if (object == nullptr || m_hObject != nullptr)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr)
        return FALSE;
    // Detach clears the member before ::DeleteObject runs, so the object is empty even if deletion
    // fails.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) {
    return Attach(::GetStockObject(index));
}

CFont* CFont::FromHandle(HFONT font) {
    return TemporaryObject<CFont>(font);
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
    return Attach(::CreateFontIndirectA(font));
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR face) {
    LOGFONTA font{};
    // pointSize is in tenths of a point, converted at 96 pixels per inch. For example, 120 gives
    // MulDiv(120, 96, 720) = 16, and the negative height asks for a character height of 16 pixels.
    font.lfHeight = -MulDiv(pointSize, 96, 720);
    font.lfWeight = FW_NORMAL;
    // snprintf cuts a long face name to fit and always ends it with a NUL; a null face gives an
    // empty name.
    std::snprintf(font.lfFaceName, sizeof(font.lfFaceName), "%s", face != nullptr ? face : "");
    return CreateFontIndirect(&font);
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour) {
    return Attach(::CreatePen(style, width, colour));
}

CBrush* CBrush::FromHandle(HBRUSH brush) {
    return TemporaryObject<CBrush>(brush);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    return Attach(::CreateSolidBrush(colour));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    // Makes a new solid brush in the system colour, owned and deleted by this object.
    return Attach(::CreateSolidBrush(::GetSysColor(index)));
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return TemporaryObject<CBitmap>(bitmap);
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->m_hDC : nullptr, width, height));
}

CDC::~CDC() {
    // Only contexts marked owned, as CreateCompatibleDC marks them, are deleted here.
    if (m_owned && m_hDC != nullptr)
        ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC dc) {
    if (dc == nullptr)
        return nullptr;
    // A live entry is reused. Otherwise the entries of dead contexts are purged and a new wrapper
    // is stored, which replaces any stale entry for the same handle.
    auto found = t_contexts.find(dc);
    if (found != t_contexts.end() && GetObjectType(reinterpret_cast<HGDIOBJ>(dc)) != 0)
        return found->second.get();
    std::erase_if(t_contexts, [](const auto& entry) {
        return GetObjectType(reinterpret_cast<HGDIOBJ>(entry.first)) == 0;
    });
    auto wrapper = std::make_unique<CDC>();
    wrapper->m_hDC = dc;
    CDC* raw = wrapper.get();
    t_contexts[dc] = std::move(wrapper);
    return raw;
}

BOOL CDC::Attach(HDC dc) {
    if (dc == nullptr || m_hDC != nullptr)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    // Clears ownership as well, so the caller owns the returned context.
    m_owned = false;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
    // The context is owned only after Attach succeeds; a null dc asks for a memory context
    // compatible with the screen.
    if (!Attach(::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr)))
        return FALSE;
    m_owned = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    if (m_hDC == nullptr)
        return FALSE;
    return ::DeleteDC(Detach());
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
    // Each SelectObject returns a temporary wrapper of the object that was selected before, for
    // restoring it later; the result is null when the selection failed.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object != nullptr ? object->m_hObject : nullptr));
}

CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(::SelectObject(m_hDC, font != nullptr ? font->m_hObject : nullptr));
}

CPen* CDC::SelectObject(CPen* pen) {
    return TemporaryObject<CPen>(::SelectObject(m_hDC, pen != nullptr ? pen->m_hObject : nullptr));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(::SelectObject(m_hDC, brush != nullptr ? brush->m_hObject : nullptr));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
    return CBitmap::FromHandle(::SelectObject(m_hDC, bitmap != nullptr ? bitmap->m_hObject : nullptr));
}

CGdiObject* CDC::SelectStockObject(int index) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

CSize CDC::GetTextExtent(LPCSTR text, int count) const {
    SIZE size{};
    ::GetTextExtentPoint32A(m_hDC, text, count, &size);
    return CSize(size);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    // ExtTextOutA with ETO_OPAQUE and no text fills the rectangle with the background colour, and
    // the previous background colour is put back afterwards.
    COLORREF previous = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
    // BeginPaint's context is attached, not owned; the destructor releases it with EndPaint.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : nullptr) {
    // A null window gives GetDC(nullptr), the screen's context.
    Attach(::GetDC(m_hWnd));
}

// Detach hands the context to ReleaseDC and leaves the base destructor nothing to delete.
CClientDC::~CClientDC() {
    ::ReleaseDC(m_hWnd, Detach());
}
