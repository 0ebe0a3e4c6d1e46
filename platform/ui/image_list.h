#pragma once
// Image lists cut from bitmaps (over the icon lists of commctrl.h): rows of equally sized
// images drawn by index. As everything drawn here, an image is a record, not pixels: it keeps
// the name "<bitmap>#<n>" (n counting the images cut from that bitmap) and what had been drawn
// into its part of the bitmap, and drawing it records a bitmap operation with that name, the
// drawing style in its flags and its content. An icon image draws as its icon.

#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"

#include <string>

constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLOR24 = 0x0018;

constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_BLEND25 = 0x0002;
constexpr UINT ILD_FOCUS = ILD_BLEND25;
constexpr UINT ILD_BLEND50 = 0x0004;
constexpr UINT ILD_SELECTED = ILD_BLEND50;

constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// Cuts the bitmap into images of the list's width (a partial one at its right end is left
// out); the index of the first new image, -1 on failure. The mask bitmap is not kept.
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP mask);
// The same with a colour that draws as transparent.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);

namespace vsp::ui {

// The name an image of a list draws with (a cut image's "<bitmap>#<n>"), or empty.
std::string ImageName(HIMAGELIST list, int index);

} // namespace vsp::ui
