// GDI objects: the tables, the stock objects, creation, deletion and description of fonts,
// pens, brushes, bitmaps and regions, and the fixed font metrics.

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vsp::ui {

namespace {

// Guarded by GdiLock.
std::map<HGDIOBJ, GdiObject> g_objects;
// Both tables are std::map, so a pointer returned by a Find function stays valid until that entry
// is erased. It may be used only while GdiLock is held.
std::map<HDC, DeviceContext> g_contexts;
// Object handles count up from one base and context handles from another, in steps of four.
// GetObjectType can therefore try a handle in both tables, and since the counters only grow, an
// erased handle is never issued again.
ULONG_PTR g_nextObject = 0x30000;
ULONG_PTR g_nextDc = 0x50000;
// Maps a stock index to its handle. StockLocked fills it lazily.
std::map<int, HGDIOBJ> g_stock;

// The font starts zeroed and at most 31 characters are copied into it, so the face always stays
// terminated.
LOGFONTA MakeFont(LONG height, LONG width, LONG weight, const char* face) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfWeight = weight;
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

// Returns the cached handle, or builds the object, inserts it with stock set and caches it. An
// unknown index returns null and caches nothing. Call it with GdiLock held.
HGDIOBJ StockLocked(int index) {
    auto found = g_stock.find(index);
    if (found != g_stock.end())
        return found->second;
    GdiObject object;
    object.stock = true;
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH: {
        static constexpr COLORREF kGreys[] = {RGB(255, 255, 255), RGB(192, 192, 192),
                                              RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0)};
        object.kind = GdiKind::Brush;
        // The table is indexed by the stock number itself, which works because WHITE_BRUSH through
        // BLACK_BRUSH are 0 through 4.
        object.colour = kGreys[index];
        break;
    }
    case NULL_BRUSH:
        object.kind = GdiKind::Brush;
        object.hollow = true;
        break;
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
        object.kind = GdiKind::Pen;
        object.pen.lopnStyle = index == NULL_PEN ? PS_NULL : PS_SOLID;
        object.pen.lopnColor = index == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        // Only NULL_PEN is hollow. WHITE_PEN is white, while BLACK_PEN and NULL_PEN are black.
        object.hollow = index == NULL_PEN;
        break;
    case OEM_FIXED_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(12, 8, FW_NORMAL, "Terminal");
        break;
    case ANSI_FIXED_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(-11, 0, FW_NORMAL, "Courier New");
        break;
    case ANSI_VAR_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(-11, 0, FW_NORMAL, "MS Sans Serif");
        break;
    case SYSTEM_FONT:
    // Each index is cached separately, so these two indexes get different handles with equal
    // contents.
    case DEVICE_DEFAULT_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(16, 0, FW_BOLD, "System");
        break;
    case SYSTEM_FIXED_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(15, 8, FW_NORMAL, "Fixedsys");
        break;
    case DEFAULT_GUI_FONT:
        object.kind = GdiKind::Font;
        object.font = MakeFont(-11, 0, FW_NORMAL, "MS Shell Dlg");
        break;
    default:
        return nullptr;
    }
    HGDIOBJ handle = InsertObjectLocked(std::move(object));
    g_stock[index] = handle;
    return handle;
}

} // namespace

// The lock is recursive so that a thread already holding it may call functions such as
// CreateNamedBitmap or FontOf, which take it again.
std::recursive_mutex& GdiLock() {
    static std::recursive_mutex lock;
    return lock;
}

GdiObject* FindObjectLocked(HGDIOBJ object) {
    auto found = g_objects.find(object);
    return found == g_objects.end() ? nullptr : &found->second;
}

DeviceContext* FindDcLocked(HDC dc) {
    auto found = g_contexts.find(dc);
    return found == g_contexts.end() ? nullptr : &found->second;
}

// The handle comes from the counter before the counter advances. The object's stock flag is kept
// exactly as the caller set it.
HGDIOBJ InsertObjectLocked(GdiObject object) {
    auto handle = reinterpret_cast<HGDIOBJ>(g_nextObject);
    g_nextObject += 4;
    g_objects.emplace(handle, std::move(object));
    return handle;
}

HDC InsertDcLocked(DeviceContext dc) {
    auto handle = reinterpret_cast<HDC>(g_nextDc);
    g_nextDc += 4;
    dc.handle = handle;
    // Whatever the caller put in the state, a new context starts with the System font, the black
    // pen and the white brush. Text measured on it is therefore 7 by 16 until another font is
    // selected.
    dc.state.font = StockLocked(SYSTEM_FONT);
    dc.state.pen = StockLocked(BLACK_PEN);
    dc.state.brush = StockLocked(WHITE_BRUSH);
    g_contexts.emplace(handle, std::move(dc));
    return handle;
}

// Removes only the context entry. Objects selected into it remain in the object table.
void EraseDcLocked(HDC dc) {
    g_contexts.erase(dc);
}

TEXTMETRICA MetricsOf(const LOGFONTA& font) {
    // Worked cases: height -11 gives cell 13 and width (156 + 13) / 26 = 6. Height 16 gives cell
    // 16 and width 205 / 26 = 7. Height 0 is taken as cell 13. The form (12 * cell + 13) / 26
    // rounds 6 * cell / 13 to the nearest integer.
    LONG cell = font.lfHeight < 0 ? -font.lfHeight + 2 : (font.lfHeight == 0 ? 13 : font.lfHeight);
    LONG width = font.lfWidth > 0 ? font.lfWidth : std::max<LONG>(1, (12 * cell + 13) / 26);
    TEXTMETRICA metrics{};
    metrics.tmHeight = cell;
    // Ascent and descent split the cell with a fifth below the baseline, so a cell of 16 gives 13
    // and 3.
    metrics.tmAscent = cell - cell / 5;
    metrics.tmDescent = cell / 5;
    // The 2 added to the cell for negative heights reappears here as the internal leading.
    metrics.tmInternalLeading = font.lfHeight < 0 ? 2 : 0;
    metrics.tmAveCharWidth = width;
    metrics.tmMaxCharWidth = width;
    metrics.tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
    return metrics;
}

FontInfo FontInfoOf(const LOGFONTA& font) {
    FontInfo info;
    // Relies on the face being terminated, which every creator in this file ensures.
    info.face = font.lfFaceName;
    info.height = MetricsOf(font).tmHeight;
    info.weight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
    info.italic = font.lfItalic != 0;
    info.underline = font.lfUnderline != 0;
    return info;
}

LOGFONTA SelectedFontLocked(const DeviceContext& dc) {
    // Falls back to DEFAULT_GUI_FONT when the selected handle has been deleted or names an object
    // that is not a font.
    if (GdiObject* font = FindObjectLocked(dc.state.font); font != nullptr && font->kind == GdiKind::Font)
        return font->font;
    return FindObjectLocked(StockLocked(DEFAULT_GUI_FONT))->font;
}

// Takes GdiLock itself. The bitmap is not stock, so it counts in GdiObjectCount until it is
// deleted.
HBITMAP CreateNamedBitmap(const std::string& name, int width, int height) {
    std::lock_guard lock(GdiLock());
    GdiObject object;
    object.kind = GdiKind::Bitmap;
    object.name = name;
    object.width = width;
    object.height = height;
    return InsertObjectLocked(std::move(object));
}

FontInfo FontOf(HFONT font) {
    std::lock_guard lock(GdiLock());
    GdiObject* object = FindObjectLocked(font);
    // A deleted handle, or one that is not a font, is described as DEFAULT_GUI_FONT.
    if (object == nullptr || object->kind != GdiKind::Font)
        object = FindObjectLocked(StockLocked(DEFAULT_GUI_FONT));
    return FontInfoOf(object->font);
}

int GdiObjectCount() {
    std::lock_guard lock(GdiLock());
    // Leaves out stock objects, the system-colour brushes among them, because DeleteObject never
    // removes them.
    return static_cast<int>(std::count_if(g_objects.begin(), g_objects.end(),
                                          [](const auto& entry) { return !entry.second.stock; }));
}

} // namespace vsp::ui

using namespace vsp::ui;

HGDIOBJ GetStockObject(int object) {
    std::lock_guard lock(GdiLock());
    return StockLocked(object);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lock(GdiLock());
    GdiObject object;
    object.kind = GdiKind::Font;
    object.font = *font;
    // Forcing the terminator cuts a 32-character face down to 31 characters.
    object.font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return InsertObjectLocked(std::move(object));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfEscapement = escapement;
    font.lfOrientation = orientation;
    font.lfWeight = weight;
    font.lfItalic = static_cast<BYTE>(italic);
    font.lfUnderline = static_cast<BYTE>(underline);
    font.lfStrikeOut = static_cast<BYTE>(strikeOut);
    font.lfCharSet = static_cast<BYTE>(charSet);
    font.lfOutPrecision = static_cast<BYTE>(outPrecision);
    font.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    font.lfQuality = static_cast<BYTE>(quality);
    font.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face != nullptr)
        std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    std::lock_guard lock(GdiLock());
    GdiObject object;
    object.kind = GdiKind::Pen;
    // The pen width is stored in the x member of lopnWidth.
    object.pen = LOGPEN{static_cast<UINT>(style), POINT{width, 0}, colour};
    object.hollow = style == PS_NULL;
    return InsertObjectLocked(std::move(object));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    std::lock_guard lock(GdiLock());
    GdiObject object;
    object.kind = GdiKind::Brush;
    object.colour = colour;
    return InsertObjectLocked(std::move(object));
}

HBRUSH GetSysColorBrush(int index) {
    // One stock brush per system colour.
    static std::map<int, HBRUSH> brushes;
    std::lock_guard lock(GdiLock());
    auto found = brushes.find(index);
    if (found != brushes.end())
        return found->second;
    GdiObject object;
    object.kind = GdiKind::Brush;
    object.stock = true;
    // The colour is read once, at the first request for this index, and kept in the brush from
    // then on.
    object.colour = GetSysColor(index);
    HBRUSH brush = InsertObjectLocked(std::move(object));
    brushes[index] = brush;
    return brush;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return CreateNamedBitmap(std::string(), width, height);
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT, const void*) {
    return CreateNamedBitmap(std::string(), width, height);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    std::lock_guard lock(GdiLock());
    GdiObject object;
    object.kind = GdiKind::Region;
    object.region = RECT{left, top, right, bottom};
    return InsertObjectLocked(std::move(object));
}

// A device-context handle is not in this table, so it gives FALSE here.
BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard lock(GdiLock());
    GdiObject* record = FindObjectLocked(object);
    if (record == nullptr)
        return FALSE;
    // Reports success but keeps the object, so stock handles stay valid for every other holder.
    if (record->stock)
        return TRUE;
    g_objects.erase(object);
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    std::lock_guard lock(GdiLock());
    GdiObject* record = FindObjectLocked(object);
    if (record == nullptr)
        return 0;
    auto copy = [&](const auto& value) {
        // The size reported is that of the structure being described, for example sizeof(LOGFONTA)
        // for a font.
        int needed = static_cast<int>(sizeof(value));
        if (buffer == nullptr)
            return needed;
        if (size < needed)
            return 0;
        std::memcpy(buffer, &value, sizeof(value));
        return needed;
    };
    switch (record->kind) {
    case GdiKind::Font:
        return copy(record->font);
    case GdiKind::Pen:
        return copy(record->pen);
    case GdiKind::Brush:
        return copy(LOGBRUSH{record->hollow ? BS_NULL : BS_SOLID, record->colour, 0});
    case GdiKind::Bitmap:
        // For example, a bitmap 100 wide is reported with bmWidthBytes of 400.
        return copy(BITMAP{0, record->width, record->height, record->width * 4, 1, 32, nullptr});
    case GdiKind::Region:
        // Regions have no description here and return 0, the same value as a failure.
        return 0;
    }
    return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
    std::lock_guard lock(GdiLock());
    if (GdiObject* record = FindObjectLocked(object)) {
        switch (record->kind) {
        case GdiKind::Font:
            return OBJ_FONT;
        case GdiKind::Pen:
            return OBJ_PEN;
        case GdiKind::Brush:
            return OBJ_BRUSH;
        case GdiKind::Bitmap:
            return OBJ_BITMAP;
        case GdiKind::Region:
            return OBJ_REGION;
        }
    }
    // A handle missing from the object table is then tried as a device context.
    if (DeviceContext* dc = FindDcLocked(reinterpret_cast<HDC>(object)))
        return dc->memory ? OBJ_MEMDC : OBJ_DC;
    return 0;
}
