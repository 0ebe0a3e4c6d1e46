// Readable descriptions of recorded drawing.

#include "platform/ui/draw_record.h"

#include <cstdio>

namespace vsp::ui {

namespace {

// Prints left, top, right, bottom, for example [10,0,150,18].
std::string RectText(const RECT& rect) {
    char text[64];
    std::snprintf(text, sizeof(text), "[%d,%d,%d,%d]", rect.left, rect.top, rect.right,
                  rect.bottom);
    return text;
}

// COLORREF keeps red in the low byte, then green, then blue, so 0x00FF8000 prints #0080FF.
std::string ColourText(COLORREF colour) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

// A weight of 700 or more counts as bold. For example, face F, height 13 and weight 700 give "F"
// 13 bold.
std::string FontText(const FontInfo& font) {
    std::string text = "\"" + font.face + "\" " + std::to_string(font.height);
    if (font.weight >= 700)
        text += " bold";
    if (font.italic)
        text += " italic";
    if (font.underline)
        text += " underline";
    return text;
}

// Recurses, so a bitmap nested inside another bitmap's content is opened at every level. A bitmap
// with no content stays as one Bitmap operation. Positions are kept as BitBlt already shifted
// them.
void FlattenInto(const std::vector<DrawOp>& ops, std::vector<DrawOp>& flat) {
    for (const DrawOp& op : ops) {
        if (op.kind == DrawKind::Bitmap && !op.content.empty())
            FlattenInto(op.content, flat);
        else
            flat.push_back(op);
    }
}

} // namespace

std::string Describe(const DrawOp& op) {
    // Text adds its background colour only when opaque; Rectangle prints "hollow" in place of a
    // fill colour.
    switch (op.kind) {
    case DrawKind::Text:
        return "text \"" + op.text + "\" at (" + std::to_string(op.origin.x) + "," +
               std::to_string(op.origin.y) + ") in " + RectText(op.rect) + " font " +
               FontText(op.font) + " colour " + ColourText(op.textColor) +
               (op.opaque ? " on " + ColourText(op.backColor) : std::string());
    case DrawKind::Fill:
        return "fill " + RectText(op.rect) + " " + ColourText(op.fill);
    case DrawKind::Frame:
        return "frame " + RectText(op.rect) + " " + ColourText(op.fill);
    case DrawKind::Rectangle:
        return "rectangle " + RectText(op.rect) + " pen " + ColourText(op.pen) +
               (op.hollow ? std::string(" hollow") : " fill " + ColourText(op.fill));
    case DrawKind::Line:
        return "line (" + std::to_string(op.rect.left) + "," + std::to_string(op.rect.top) +
               ")-(" + std::to_string(op.rect.right) + "," + std::to_string(op.rect.bottom) +
               ") " + ColourText(op.pen);
    case DrawKind::Bitmap:
        // The bitmap's name is quoted only when present, and the count covers only the top level
        // of its content.
        return "bitmap " + (op.image.empty() ? std::string() : "\"" + op.image + "\" ") +
               RectText(op.rect) + " (" + std::to_string(op.content.size()) + " operations)";
    case DrawKind::FrameControl:
        return "frame control " + std::to_string(op.flags) + " state 0x" +
               [&] {
                   char hex[16];
                   std::snprintf(hex, sizeof(hex), "%X", op.state);
                   return std::string(hex);
               }() +
               " " + RectText(op.rect);
    case DrawKind::Edge:
        return "edge " + std::to_string(op.flags) + " " + RectText(op.rect);
    case DrawKind::FocusRect:
        return "focus " + RectText(op.rect);
    case DrawKind::Icon:
        return "icon \"" + op.image + "\" " + RectText(op.rect);
    case DrawKind::Invert:
        return "invert " + RectText(op.rect);
    }
    // Reached only for a value outside the enumeration.
    return std::string();
}

std::string Describe(const std::vector<DrawOp>& ops) {
    std::string text;
    // Every line ends with a newline, the last one included; an empty list gives an empty string.
    for (const DrawOp& op : ops)
        text += Describe(op) + "\n";
    return text;
}

std::vector<DrawOp> Flatten(const std::vector<DrawOp>& ops) {
    std::vector<DrawOp> flat;
    FlattenInto(ops, flat);
    return flat;
}

std::vector<std::string> TextsOf(const std::vector<DrawOp>& ops) {
    std::vector<std::string> texts;
    // Texts drawn into bitmaps are included, because the list is flattened first.
    for (const DrawOp& op : Flatten(ops))
        if (op.kind == DrawKind::Text)
            texts.push_back(op.text);
    return texts;
}

} // namespace vsp::ui
