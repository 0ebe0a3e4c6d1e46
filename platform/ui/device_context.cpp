// Device contexts: window and memory contexts, their state and selected objects, recording,
// painting and invalidation.

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace vsp::ui {

namespace {

// A canvas that only ever grows (a window painted piece by piece for hours) loses its oldest
// half when it passes this size.
constexpr size_t kCanvasLimit = 20000;

// Keeps device contexts in a table guarded by GdiLock and window records guarded by UserLock. The
// functions here that touch both take one lock, copy what they need, release it and only then take
// the other. Drawing enters through Record, which shifts a DrawOp by the viewport origin and
// appends it to a memory context's selected bitmap or to the window's canvas. InvalidateRect
// gathers an invalid rectangle and wakes the window's queue. UpdateWindow sends WM_PAINT,
// BeginPaint takes the pending area, drops canvas operations inside it and returns a context
// clipped to it, and EndPaint releases that context.
void Offset(DrawOp& op, int dx, int dy) {
    OffsetRect(&op.rect, dx, dy);
    op.origin.x += dx;
    op.origin.y += dy;
}

void Append(std::vector<DrawOp>& ops, DrawOp op) {
    if (ops.size() >= kCanvasLimit)
        ops.erase(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(kCanvasLimit / 2));
    ops.push_back(std::move(op));
}

// Sets one attribute of a context's state under the GDI lock; the value it had, or `invalid` for
// a handle that is no context.
template <class Value>
Value ExchangeAttribute(HDC handle, Value DcState::*attribute, Value value,
                        std::type_identity_t<Value> invalid) {
    // type_identity_t keeps invalid out of template deduction, so Value comes from the member
    // pointer and the new value, and a literal such as 0 simply converts to it.
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    return dc != nullptr ? std::exchange(dc->state.*attribute, value) : invalid;
}

template <class Value>
Value AttributeOf(HDC handle, Value DcState::*attribute, std::type_identity_t<Value> invalid) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    return dc != nullptr ? dc->state.*attribute : invalid;
}

bool Inside(const RECT& inner, const RECT& outer) {
    // Edges count as inside, so a rectangle is inside itself. BeginPaint relies on this to clear
    // the whole canvas when the paint area equals the client area.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

void ApplyTextAttributesLocked(const DeviceContext& dc, DrawOp& op) {
    // Copies the context's font and colours into the operation; opaque is true only in OPAQUE
    // background mode.
    op.font = FontInfoOf(SelectedFontLocked(dc));
    op.textColor = dc.state.textColor;
    op.backColor = dc.state.backColor;
    op.opaque = dc.state.backMode == OPAQUE;
}

void Record(HDC handle, DrawOp op) {
    HWND window = nullptr;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        if (dc == nullptr)
            return;
        if (dc->state.clip && IsRectEmpty(&*dc->state.clip))
            return; // nothing of it can show
        // The viewport origin is added to the rectangle and the origin, so with a viewport origin
        // of (10, 5) a rect at (0, 0) is stored at (10, 5).
        Offset(op, dc->state.viewportOrigin.x, dc->state.viewportOrigin.y);
        // A memory context's drawing goes to its selected bitmap, and it is dropped if that handle
        // finds no object.
        if (dc->memory) {
            if (GdiObject* bitmap = FindObjectLocked(dc->state.bitmap))
                Append(bitmap->content, std::move(op));
            return;
        }
        window = dc->window;
    }
    // The GDI lock is already released when the user lock is taken.
    std::lock_guard lock(UserLock());
    if (Window* record = FindWindowLocked(window))
        Append(record->canvas, std::move(op));
}

std::vector<DrawOp> Canvas(HWND window) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    // The result is a copy, so later drawing does not change it. An unknown window gives an empty
    // list.
    return record != nullptr ? record->canvas : std::vector<DrawOp>();
}

std::vector<DrawOp> Repaint(HWND window) {
    // Invalidates the whole client area with erase and paints at once, so the returned canvas
    // holds what the window's painting recorded.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    return Canvas(window);
}

} // namespace vsp::ui

using namespace vsp::ui;

HDC GetDC(HWND window) {
    // A null window passes this check, but a non-null handle that is no window gives null. Every
    // call inserts a new context, to be freed with ReleaseDC or EndPaint.
    if (window != nullptr && !IsWindow(window))
        return nullptr;
    std::lock_guard lock(GdiLock());
    DeviceContext dc;
    dc.window = window;
    return InsertDcLocked(std::move(dc));
}

HDC GetWindowDC(HWND window) {
    return GetDC(window);
}

// The context is erased whichever window is passed. An unknown handle gives 0.
int ReleaseDC(HWND, HDC dc) {
    std::lock_guard lock(GdiLock());
    if (FindDcLocked(dc) == nullptr)
        return 0;
    EraseDcLocked(dc);
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    // Each memory context owns a 1 by 1 bitmap, created before the lock is taken. DeleteDC deletes
    // that bitmap, not whatever bitmap is selected at the time.
    HBITMAP own = CreateNamedBitmap("(memory)", 1, 1);
    std::lock_guard lock(GdiLock());
    DeviceContext dc;
    dc.memory = true;
    dc.ownBitmap = own;
    dc.state.bitmap = own;
    return InsertDcLocked(std::move(dc));
}

BOOL DeleteDC(HDC dc) {
    HBITMAP own = nullptr;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* record = FindDcLocked(dc);
        if (record == nullptr)
            return FALSE;
        own = record->ownBitmap;
        EraseDcLocked(dc);
    }
    // The bitmap is deleted only after GdiLock is released.
    if (own != nullptr)
        DeleteObject(own);
    return TRUE;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    GdiObject* record = FindObjectLocked(object);
    if (dc == nullptr || record == nullptr)
        return nullptr;
    // Each kind of object replaces its own slot and returns the previous handle. Bitmaps go only
    // into memory contexts; a window context returns null.
    switch (record->kind) {
    case GdiKind::Font:
        return std::exchange(dc->state.font, object);
    case GdiKind::Pen:
        return std::exchange(dc->state.pen, object);
    case GdiKind::Brush:
        return std::exchange(dc->state.brush, object);
    case GdiKind::Bitmap:
        return dc->memory ? std::exchange(dc->state.bitmap, object) : nullptr;
    case GdiKind::Region:
        // A region sets the clip from its rectangle.
        dc->state.clip = record->region;
        return reinterpret_cast<HGDIOBJ>(2); // SIMPLEREGION
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return nullptr;
    switch (type) {
    case OBJ_FONT:
        return dc->state.font;
    case OBJ_PEN:
        return dc->state.pen;
    case OBJ_BRUSH:
        return dc->state.brush;
    case OBJ_BITMAP:
        return dc->state.bitmap;
    default:
        return nullptr;
    }
}

HWND WindowFromDC(HDC handle) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    return dc != nullptr ? dc->window : nullptr;
}

int SaveDC(HDC handle) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return 0;
    dc->saved.push_back(dc->state);
    // Returns the depth after saving, 1 for the first save, which is the number RestoreDC expects.
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr || dc->saved.empty())
        return FALSE;
    // Positive values are 1-based depths, and negative ones count back from the latest save. With
    // three saves, -1 gives index 2 and 2 gives index 1; that state is restored and it and every
    // later save are dropped. A negative value beyond the depth wraps to a huge index and fails
    // the range check, and so does 0.
    size_t index =
        saved < 0 ? dc->saved.size() + static_cast<size_t>(saved) : static_cast<size_t>(saved) - 1;
    if (saved == 0 || index >= dc->saved.size())
        return FALSE;
    dc->state = dc->saved[index];
    dc->saved.resize(index);
    return TRUE;
}

int GetDeviceCaps(HDC, int index) {
    // The answers are fixed: screen size from the system metrics, 32 bits per pixel, 96 pixels per
    // logical inch, and 0 for anything else.
    switch (index) {
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
        return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    default:
        return 0;
    }
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, LPPOINT previous) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->state.viewportOrigin;
    dc->state.viewportOrigin = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC handle, LPPOINT origin) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr || origin == nullptr)
        return FALSE;
    *origin = dc->state.viewportOrigin;
    return TRUE;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return 0;
    RECT clip{left, top, right, bottom};
    // The new rectangle is intersected with any clip already set, and with no clip it becomes the
    // clip. For example, {0,0,50,50} then {25,25,100,100} leaves {25,25,50,50}.
    if (dc->state.clip)
        IntersectRect(&clip, &clip, &*dc->state.clip);
    dc->state.clip = clip;
    return IsRectEmpty(&clip) ? 1 : 2; // NULLREGION, SIMPLEREGION
}

int GetClipBox(HDC handle, LPRECT rect) {
    HWND window = nullptr;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        if (dc == nullptr || rect == nullptr)
            return 0;
        // The box is the clip if one is set. Otherwise a memory context gives its bitmap's size,
        // or 1 by 1 when the bitmap is unknown, and a window context gives the client rectangle,
        // read after the GDI lock is released.
        if (dc->state.clip) {
            *rect = *dc->state.clip;
            return 2;
        }
        if (dc->memory) {
            GdiObject* bitmap = FindObjectLocked(dc->state.bitmap);
            *rect = RECT{0, 0, bitmap != nullptr ? bitmap->width : 1,
                         bitmap != nullptr ? bitmap->height : 1};
            return 2;
        }
        window = dc->window;
    }
    GetClientRect(window, rect);
    return 2;
}

int SelectClipRgn(HDC handle, HRGN region) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return 0;
    GdiObject* record = FindObjectLocked(region);
    // A handle that finds no object removes the clip.
    if (record == nullptr)
        dc->state.clip.reset();
    else
        dc->state.clip = record->region;
    return 2;
}

COLORREF SetTextColor(HDC handle, COLORREF colour) {
    return ExchangeAttribute(handle, &DcState::textColor, colour, CLR_INVALID);
}

COLORREF GetTextColor(HDC handle) {
    return AttributeOf(handle, &DcState::textColor, CLR_INVALID);
}

COLORREF SetBkColor(HDC handle, COLORREF colour) {
    return ExchangeAttribute(handle, &DcState::backColor, colour, CLR_INVALID);
}

COLORREF GetBkColor(HDC handle) {
    return AttributeOf(handle, &DcState::backColor, CLR_INVALID);
}

int SetBkMode(HDC handle, int mode) {
    return ExchangeAttribute(handle, &DcState::backMode, mode, 0);
}

int GetBkMode(HDC handle) {
    return AttributeOf(handle, &DcState::backMode, 0);
}

int SetTextCharacterExtra(HDC handle, int extra) {
    return ExchangeAttribute(handle, &DcState::characterExtra, extra, static_cast<int>(0x80000000));
}

int GetTextCharacterExtra(HDC handle) {
    return AttributeOf(handle, &DcState::characterExtra, static_cast<int>(0x80000000));
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    if (paint == nullptr)
        return nullptr;
    RECT area{};
    bool erase = false;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return nullptr;
        RECT client = ClientRectOf(*record);
        // Without a pending paint the area stays empty, so the returned context has an empty clip
        // and Record drops everything drawn through it.
        if (record->needsPaint)
            IntersectRect(&area, &record->invalid, &client);
        erase = record->needsErase;
        // Pending state is cleared before painting, so an InvalidateRect made during the handler
        // starts a fresh invalid area.
        record->needsPaint = false;
        record->needsErase = false;
        record->invalid = RECT{};
        // When the area covers the whole client area the canvas is emptied. Otherwise only
        // operations lying wholly inside the area are dropped, and those crossing its edge stay.
        if (Inside(client, area))
            record->canvas.clear();
        else if (!IsRectEmpty(&area))
            std::erase_if(record->canvas, [&](const DrawOp& op) { return Inside(op.rect, area); });
    }
    HDC dc = GetDC(window);
    {
        std::lock_guard lock(GdiLock());
        // The clip is the paint area in client coordinates.
        FindDcLocked(dc)->state.clip = area;
    }
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = area;
    // Erasing happens only when it was requested and the area is not empty. fErase is TRUE when
    // WM_ERASEBKGND returned 0, meaning the background was not drawn.
    if (erase && !IsRectEmpty(&area))
        paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (paint == nullptr)
        return FALSE;
    ReleaseDC(window, paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    // A null window is accepted, and nothing is marked.
    if (window == nullptr)
        return TRUE;
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return FALSE;
        RECT client = ClientRectOf(*record);
        RECT area = client;
        // The area is clipped to the client area, and an empty result marks nothing.
        if (rect != nullptr)
            IntersectRect(&area, rect, &client);
        if (IsRectEmpty(&area))
            return TRUE;
        // Areas accumulate as their bounding rectangle: pending {0,0,10,10} plus {5,5,20,20} gives
        // {0,0,20,20}. The erase request stays set until BeginPaint clears it.
        if (record->needsPaint)
            UnionRect(&record->invalid, &record->invalid, &area);
        else
            record->invalid = area;
        record->needsPaint = true;
        record->needsErase = record->needsErase || erase;
        queue = record->queue;
    }
    // A queue on another thread is woken so that it sees the pending paint.
    if (!queue->IsCurrentThread())
        queue->Wake();
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return FALSE;
    // Validation is all or nothing. A rectangle clears the pending paint only when it covers the
    // whole invalid area, and a smaller one leaves it untouched.
    if (rect == nullptr || Inside(record->invalid, *rect)) {
        record->needsPaint = false;
        record->needsErase = false;
        record->invalid = RECT{};
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
    std::lock_guard lock(UserLock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr)
        return FALSE;
    if (rect != nullptr)
        *rect = record->needsPaint ? record->invalid : RECT{};
    return record->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    bool needsPaint = false;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr)
            return FALSE;
        needsPaint = record->needsPaint;
    }
    // WM_PAINT is sent only when a paint is pending and the window is visible. Validating
    // afterwards clears the state even when the handler never called BeginPaint.
    if (needsPaint && IsWindowVisible(window)) {
        SendMessageA(window, WM_PAINT, 0, 0);
        ValidateRect(window, nullptr);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
    std::vector<HWND> windows{window};
    if ((flags & RDW_ALLCHILDREN) != 0) {
        std::lock_guard lock(UserLock());
        // Indexing rather than iterators lets the list grow while it is walked, so it gathers the
        // window and all its descendants breadth first.
        for (size_t i = 0; i < windows.size(); ++i)
            if (Window* record = FindWindowLocked(windows[i]))
                windows.insert(windows.end(), record->children.begin(), record->children.end());
    }
    for (size_t i = 0; i < windows.size(); ++i) {
        if ((flags & RDW_INVALIDATE) != 0)
            InvalidateRect(windows[i], i == 0 ? rect : nullptr, (flags & RDW_ERASE) != 0);
        if ((flags & RDW_UPDATENOW) != 0)
            UpdateWindow(windows[i]);
    }
    return TRUE;
}
