#pragma once
// Internal to the user-interface layer: GDI objects and device contexts.
//
// Concurrency: one process-wide recursive lock (GdiLock) guards the object and device-context
// tables and their records. It is never held while UserLock is taken: recording into a
// window's canvas first builds the operation under GdiLock, then appends it under UserLock.

#include "platform/ui/draw_record.h"
#include "platform/ui/gdi.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vsp::ui {

enum class GdiKind { Font, Pen, Brush, Bitmap, Region };

struct GdiObject {
    GdiKind kind = GdiKind::Brush;
    bool stock = false;
    LOGFONTA font{};
    LOGPEN pen{};
    COLORREF colour = 0; // brushes
    bool hollow = false; // the null brush or pen
    int width = 0;       // bitmaps
    int height = 0;
    std::string name;             // bitmaps and pictures loaded by name
    std::vector<DrawOp> content;  // what was drawn into a bitmap
    RECT region{};                // rectangular regions
};

struct DcState {
    HFONT font = nullptr;
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HBITMAP bitmap = nullptr;
    COLORREF textColor = 0;
    COLORREF backColor = RGB(255, 255, 255);
    int backMode = OPAQUE;
    int characterExtra = 0;
    POINT current{};
    POINT viewportOrigin{};
    std::optional<RECT> clip;
};

struct DeviceContext {
    HDC handle = nullptr;
    HWND window = nullptr; // null for a memory context
    bool memory = false;
    HBITMAP ownBitmap = nullptr; // a memory context's first bitmap, deleted with it
    DcState state;
    std::vector<DcState> saved;
};

std::recursive_mutex& GdiLock();
GdiObject* FindObjectLocked(HGDIOBJ object);
DeviceContext* FindDcLocked(HDC dc);
HGDIOBJ InsertObjectLocked(GdiObject object);
HDC InsertDcLocked(DeviceContext dc);
void EraseDcLocked(HDC dc);

// The fixed metrics of a font (see gdi.h).
TEXTMETRICA MetricsOf(const LOGFONTA& font);
FontInfo FontInfoOf(const LOGFONTA& font);
// The font selected into a context, or DEFAULT_GUI_FONT's when none is.
LOGFONTA SelectedFontLocked(const DeviceContext& dc);

// Records an operation drawn on a context: moved by its viewport origin into the window's
// canvas, or into the content of the bitmap selected into a memory context.
void Record(HDC dc, DrawOp op);
// Fills in the text attributes of a context (font, colours, mode) on an operation.
void ApplyTextAttributesLocked(const DeviceContext& dc, DrawOp& op);

// A bitmap by name with a size (pictures, resource bitmaps).
HBITMAP CreateNamedBitmap(const std::string& name, int width, int height);

} // namespace vsp::ui
