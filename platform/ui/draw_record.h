#pragma once
// What a device context draws, kept as a list of operations instead of pixels, so that a test
// reads what an owner-drawn control drew: texts with their font and colours, fills, frames,
// lines, bitmaps (with what was drawn into them), frame controls, edges, icons.
//
// Each window keeps the operations of its painting (its canvas): a paint of the whole client
// area starts the canvas afresh, a paint of a part replaces the operations that lay wholly in
// that part. Coordinates are the window's client coordinates.

#include "platform/ui/user_types.h"

#include <string>
#include <vector>

namespace vsp::ui {

// A font as the drawing saw it.
struct FontInfo {
    std::string face;
    int height = 0; // cell height in pixels
    int weight = 400;
    bool italic = false;
    bool underline = false;

    friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

enum class DrawKind {
    Text,         // text drawn at `origin`, laid out in `rect`
    Fill,         // `rect` filled with `fill`
    Frame,        // `rect` outlined with `fill`
    Rectangle,    // `rect` outlined with `pen` and filled with `fill` (unless hollow)
    Line,         // from (rect.left, rect.top) to (rect.right, rect.bottom) with `pen`
    Bitmap,       // a bitmap copied to `rect`; `content` holds what had been drawn into it
    FrameControl, // a standard frame part (`flags` type, `state` state) in `rect`
    Edge,         // a 3-D edge (`flags` edge, `state` borders) around `rect`
    FocusRect,    // the dotted focus rectangle
    Icon,         // the icon `image` at `rect`
    Invert,       // `rect` inverted
};

struct DrawOp {
    DrawKind kind = DrawKind::Text;
    RECT rect{};
    POINT origin{};
    std::string text;
    FontInfo font;
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    bool opaque = false; // the text background was filled (OPAQUE mode or ETO_OPAQUE)
    COLORREF fill = 0;
    bool hollow = false; // no fill (the null brush)
    COLORREF pen = 0;
    UINT flags = 0; // DrawText format, frame-control type, edge kind
    UINT state = 0; // frame-control state, edge borders
    std::string image;
    std::vector<DrawOp> content;
};

// One line per operation, e.g. `text "Baud" at (10,2) in [10,0,150,18] font "MS Shell Dlg"
// 13 colour #000000`.
std::string Describe(const DrawOp& op);
std::string Describe(const std::vector<DrawOp>& ops);
// The operations with bitmaps opened up: each bitmap's content, moved to where it was copied,
// in place of the bitmap.
std::vector<DrawOp> Flatten(const std::vector<DrawOp>& ops);
// The texts drawn, in drawing order.
std::vector<std::string> TextsOf(const std::vector<DrawOp>& ops);

} // namespace vsp::ui
