// Drawing calls: text measurement and layout, fills, frames, lines, bitmaps, frame controls,
// edges and icons, each recorded as one operation (draw_record.h).

#include "platform/ui/gdi.h"
#include "platform/ui/gdi_internal.h"
#include "platform/ui/resources.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vsp::ui;

namespace {

// These are the fallback metrics for a handle with no known context: 6 pixels per character and 13
// per line.
struct TextLayout {
    LONG characterWidth = 6; // including the context's character extra
    LONG lineHeight = 13;
};

TextLayout LayoutOf(HDC handle) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return TextLayout{};
    TEXTMETRICA metrics = MetricsOf(SelectedFontLocked(*dc));
    // Every character gets the same width: the selected font's average width plus the character
    // extra. For example, 6 plus an extra of 1 lays "Baud" over 28 pixels.
    return TextLayout{metrics.tmAveCharWidth + dc->state.characterExtra, metrics.tmHeight};
}

std::string WithoutPrefixes(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // An ampersand is dropped and the next character kept as it is, so "&&" gives "&" and
        // "&Save" gives "Save". A lone ampersand at the end is dropped.
        if (text[i] == '&' && i + 1 < text.size()) {
            plain += text[i + 1];
            ++i;
        } else if (text[i] != '&') {
            plain += text[i];
        }
    }
    return plain;
}

// Splits text into lines at line breaks and, with wrapping, before a word that would pass the
// width (a word longer than the width stands alone on its line).
std::vector<std::string> LinesOf(const std::string& text, UINT format, LONG width,
                                 LONG characterWidth) {
    std::vector<std::string> paragraphs;
    if ((format & DT_SINGLELINE) != 0) {
        paragraphs.push_back(text);
    } else {
        std::string current;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                paragraphs.push_back(current);
                current.clear();
                // "\r\n" counts as one break, while a lone "\r" or "\n" each break; a trailing
                // break adds a final empty line.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
            } else {
                current += text[i];
            }
        }
        paragraphs.push_back(current);
    }
    if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0)
        return paragraphs;
    std::vector<std::string> lines;
    for (const std::string& paragraph : paragraphs) {
        std::string line;
        size_t at = 0;
        while (at < paragraph.size()) {
            size_t end = paragraph.find(' ', at);
            // Each word keeps its trailing space; the fit test trims trailing spaces, so a space
            // at the end of a line never pushes a word onto the next line.
            std::string word =
                paragraph.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            at = end == std::string::npos ? paragraph.size() : end + 1;
            std::string trimmedCandidate = line + word;
            while (!trimmedCandidate.empty() && trimmedCandidate.back() == ' ')
                trimmedCandidate.pop_back();
            // The first word of a line is always kept, even when it is too wide. At 60 pixels and
            // 6 per character, "abc defgh ij" breaks before "ij", because the 12 characters need
            // 72 pixels.
            if (!line.empty() &&
                static_cast<LONG>(trimmedCandidate.size()) * characterWidth > width) {
                while (!line.empty() && line.back() == ' ')
                    line.pop_back();
                lines.push_back(line);
                line = word;
            } else {
                line += word;
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

COLORREF BrushColour(HBRUSH brush, bool* hollow) {
    // A brush may be given as a system colour index plus one.
    auto value = reinterpret_cast<ULONG_PTR>(brush);
    // Values 1 to 31 are read as a system colour index plus one, as in COLOR_BTNFACE+1.
    if (value > 0 && value <= 31) {
        *hollow = false;
        return GetSysColor(static_cast<int>(value - 1));
    }
    std::lock_guard lock(GdiLock());
    GdiObject* object = FindObjectLocked(brush);
    // An unknown handle, or one that is not a brush, counts as hollow, so nothing gets recorded.
    if (object == nullptr || object->kind != GdiKind::Brush) {
        *hollow = true;
        return 0;
    }
    *hollow = object->hollow;
    return object->colour;
}

void RecordFill(HDC dc, DrawKind kind, const RECT& rect, HBRUSH brush) {
    bool hollow = false;
    COLORREF colour = BrushColour(brush, &hollow);
    // A hollow brush records nothing.
    if (hollow)
        return;
    DrawOp op;
    op.kind = kind;
    op.rect = rect;
    op.fill = colour;
    Record(dc, std::move(op));
}

// A drawing over a caller's rectangle, with the kind's flags and state; FALSE without one.
BOOL RecordRect(HDC dc, const RECT* rect, DrawKind kind, UINT flags = 0, UINT state = 0) {
    if (rect == nullptr)
        return FALSE;
    DrawOp op;
    op.kind = kind;
    op.rect = *rect;
    op.flags = flags;
    op.state = state;
    Record(dc, std::move(op));
    return TRUE;
}

void RecordText(HDC handle, const RECT& rect, POINT origin, std::string text, UINT format) {
    DrawOp op;
    op.kind = DrawKind::Text;
    op.rect = rect;
    op.origin = origin;
    op.text = std::move(text);
    op.flags = format;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        // A handle with no context records nothing; otherwise the context's font and colours are
        // copied into the operation under the lock.
        if (dc == nullptr)
            return;
        ApplyTextAttributesLocked(*dc, op);
    }
    Record(handle, std::move(op));
}

} // namespace

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    if (size == nullptr || (text == nullptr && count > 0))
        return FALSE;
    TextLayout layout = LayoutOf(dc);
    // The width is the count times the character width, with a negative count treated as zero; the
    // height is one line.
    size->cx = std::max(count, 0) * layout.characterWidth;
    size->cy = layout.lineHeight;
    return TRUE;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr || metrics == nullptr)
        return FALSE;
    *metrics = MetricsOf(SelectedFontLocked(*dc));
    return TRUE;
}

BOOL GetCharWidthA(HDC handle, UINT first, UINT last, LPINT widths) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr || widths == nullptr || last < first)
        return FALSE;
    // Each character in the range gets the average width, without the character extra that layout
    // adds.
    LONG width = MetricsOf(SelectedFontLocked(*dc)).tmAveCharWidth;
    for (UINT character = first; character <= last; ++character)
        widths[character - first] = width;
    return TRUE;
}

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format) {
    if (text == nullptr || rect == nullptr)
        return 0;
    // A negative count takes the text up to its terminator.
    std::string content =
        count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
    if ((format & DT_NOPREFIX) == 0)
        content = WithoutPrefixes(content);
    TextLayout layout = LayoutOf(dc);
    LONG width = rect->right - rect->left;
    std::vector<std::string> lines = LinesOf(content, format, width, layout.characterWidth);
    LONG widest = 0;
    for (const std::string& line : lines)
        widest = std::max<LONG>(widest, static_cast<LONG>(line.size()) * layout.characterWidth);
    LONG total = static_cast<LONG>(lines.size()) * layout.lineHeight;
    // DT_CALCRECT only resizes the rectangle and draws nothing. For example, lines of 4 and 7
    // characters at 6 by 13 pixels give width 42 and height 26.
    if ((format & DT_CALCRECT) != 0) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    LONG y = rect->top;
    // Vertical alignment applies only to single-line text; multi-line text always starts at the
    // top.
    if ((format & DT_SINGLELINE) != 0) {
        if ((format & DT_VCENTER) != 0)
            y = rect->top + (rect->bottom - rect->top - layout.lineHeight) / 2;
        else if ((format & DT_BOTTOM) != 0)
            y = rect->bottom - layout.lineHeight;
    }
    for (const std::string& line : lines) {
        LONG lineWidth = static_cast<LONG>(line.size()) * layout.characterWidth;
        LONG x = rect->left;
        // A line wider than the rectangle gets a negative offset and starts left of it when
        // centred. Each line is recorded as its own operation with the whole rectangle.
        if ((format & DT_CENTER) != 0)
            x = rect->left + (width - lineWidth) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = rect->right - lineWidth;
        RecordText(dc, *rect, POINT{x, y}, line, format);
        y += layout.lineHeight;
    }
    return total;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    if (text == nullptr || count < 0)
        return FALSE;
    TextLayout layout = LayoutOf(dc);
    // The recorded rectangle is the text's own extent, starting at the given point.
    RECT rect{x, y, x + count * layout.characterWidth, y + layout.lineHeight};
    RecordText(dc, rect, POINT{x, y}, std::string(text, static_cast<size_t>(count)), 0);
    return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT*) {
    // With ETO_OPAQUE and a rectangle, a fill in the background colour is recorded before the
    // text. The spacing array is ignored.
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr) {
        DrawOp fill;
        fill.kind = DrawKind::Fill;
        fill.rect = *rect;
        fill.fill = GetBkColor(dc);
        Record(dc, std::move(fill));
    }
    if (text == nullptr || count == 0)
        return TRUE;
    return TextOutA(dc, x, y, text, static_cast<int>(count));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr)
        return 0;
    RecordFill(dc, DrawKind::Fill, *rect, brush);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (rect == nullptr)
        return 0;
    RecordFill(dc, DrawKind::Frame, *rect, brush);
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    return RecordRect(dc, rect, DrawKind::Invert);
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    DrawOp op;
    op.kind = DrawKind::Rectangle;
    op.rect = RECT{left, top, right, bottom};
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        if (dc == nullptr)
            return FALSE;
        // The pen and brush come from the context's current selection; a missing brush counts as
        // hollow with fill 0.
        if (GdiObject* pen = FindObjectLocked(dc->state.pen))
            op.pen = pen->pen.lopnColor;
        GdiObject* brush = FindObjectLocked(dc->state.brush);
        op.hollow = brush == nullptr || brush->hollow;
        op.fill = brush != nullptr ? brush->colour : 0;
    }
    Record(handle, std::move(op));
    return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT previous) {
    std::lock_guard lock(GdiLock());
    DeviceContext* dc = FindDcLocked(handle);
    if (dc == nullptr)
        return FALSE;
    if (previous != nullptr)
        *previous = dc->state.current;
    // Only moves the position LineTo starts from; nothing is recorded.
    dc->state.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    DrawOp op;
    op.kind = DrawKind::Line;
    bool hollow = false;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        if (dc == nullptr)
            return FALSE;
        op.rect = RECT{dc->state.current.x, dc->state.current.y, x, y};
        GdiObject* pen = FindObjectLocked(dc->state.pen);
        hollow = pen == nullptr || pen->hollow;
        op.pen = pen != nullptr ? pen->pen.lopnColor : 0;
        // The position moves to (x, y) even when a missing or hollow pen means nothing is
        // recorded.
        dc->state.current = POINT{x, y};
    }
    if (!hollow)
        Record(handle, std::move(op));
    return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD operation) {
    if (source == nullptr)
        return PatBlt(destination, x, y, width, height, operation);
    DrawOp op;
    op.kind = DrawKind::Bitmap;
    op.rect = RECT{x, y, x + width, y + height};
    op.flags = operation;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(source);
        if (dc == nullptr)
            return FALSE;
        // Only a memory context with a known selected bitmap supplies content; any other source
        // records a Bitmap operation with no content.
        if (dc->memory) {
            if (GdiObject* bitmap = FindObjectLocked(dc->state.bitmap)) {
                op.image = bitmap->name;
                RECT area{sourceX, sourceY, sourceX + width, sourceY + height};
                for (DrawOp inner : bitmap->content) {
                    RECT overlap{};
                    // Inner operations that overlap the copied area are kept, and lines always.
                    // They are then shifted from source to destination, so copying (0,0) to
                    // (100,50) moves [2,2,10,10] to [102,52,110,60].
                    if (!IntersectRect(&overlap, &inner.rect, &area) &&
                        inner.kind != DrawKind::Line)
                        continue;
                    OffsetRect(&inner.rect, x - sourceX, y - sourceY);
                    inner.origin.x += x - sourceX;
                    inner.origin.y += y - sourceY;
                    op.content.push_back(std::move(inner));
                }
            }
        }
    }
    Record(destination, std::move(op));
    return TRUE;
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD operation) {
    RECT rect{x, y, x + width, y + height};
    // DSTINVERT becomes an invert; any other operation becomes a fill with the selected brush.
    if (operation == DSTINVERT)
        return InvertRect(handle, &rect);
    HBRUSH brush = nullptr;
    {
        std::lock_guard lock(GdiLock());
        DeviceContext* dc = FindDcLocked(handle);
        if (dc == nullptr)
            return FALSE;
        brush = dc->state.brush;
    }
    return FillRect(handle, &rect, brush) != 0;
}

BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state) {
    return RecordRect(dc, rect, DrawKind::FrameControl, type, state);
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT borders) {
    return RecordRect(dc, rect, DrawKind::Edge, edge, borders);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    return RecordRect(dc, rect, DrawKind::FocusRect);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    if (icon == nullptr)
        return FALSE;
    DrawOp op;
    op.kind = DrawKind::Icon;
    // The rectangle takes the system icon size.
    op.rect = RECT{x, y, x + GetSystemMetrics(SM_CXICON), y + GetSystemMetrics(SM_CYICON)};
    op.image = IconName(icon);
    Record(dc, std::move(op));
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    DrawOp op;
    op.kind = DrawKind::Fill;
    // A pixel is recorded as a 1 by 1 fill, and the requested colour is returned.
    op.rect = RECT{x, y, x + 1, y + 1};
    op.fill = colour;
    Record(dc, std::move(op));
    return colour;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour) {
    SetPixel(dc, x, y, colour);
    return TRUE;
}
