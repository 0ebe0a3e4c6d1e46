/*
 * Builds two image lists, each holding a bitmap strip's images followed by dimmed copies of them,
 * and draws a list entry's three status icons from them. MakeList loads and dims the strip once
 * per list in the constructor. DrawEntryIcons turns an entry's icon indexes into images. The two
 * name functions turn image indexes, plain or dimmed, back into text.
 */
#include "applet/ds/ds_images.h"

#include "applet/ds/ds_list_entry.h"
#include "applet/ds/scoutel_templates.h"

namespace {

// A list of the bitmap's images followed by their dimmed copies.
HIMAGELIST MakeList(UINT bitmapId, int imageWidth, int imageHeight) {
    EnsureDSResources();
    HIMAGELIST list = ImageList_Create(imageWidth, imageHeight, ILC_COLOR24 | ILC_MASK, 16, 4);
    HBITMAP bitmap = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId));
    // When the list or the bitmap cannot be made, the list is returned as it is, possibly null and
    // with no images in it.
    if (list == nullptr || bitmap == nullptr)
        return list;
    ImageList_AddMasked(list, bitmap, CDSImages::kMaskColour);

    BITMAP size{};
    GetObjectA(bitmap, sizeof size, &size);
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    HBITMAP dimmed = CreateCompatibleBitmap(screen, size.bmWidth, size.bmHeight);
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, dimmed);
    BitBlt(target, 0, 0, size.bmWidth, size.bmHeight, source, 0, 0, SRCCOPY);
    // This makes a chessboard: row 0 masks x = 0, 2, 4 and so on, and row 1 masks x = 1, 3, 5, so
    // half the pixels of each image turn transparent.
    for (int y = 0; y < size.bmHeight; ++y)
        for (int x = (y % 2); x < size.bmWidth; x += 2)
            SetPixelV(target, x, y, CDSImages::kMaskColour);
    // Both bitmaps are selected out of the memory DCs before the DCs are deleted and before the
    // dimmed strip is handed to ImageList_AddMasked.
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
    ImageList_AddMasked(list, dimmed, CDSImages::kMaskColour);
    DeleteObject(dimmed);
    DeleteObject(bitmap);
    return list;
}

} // namespace

CDSImages::CDSImages()
    : m_connection(MakeList(IDB_CONNECTION_ICONS, 16, 16)),
      m_status(MakeList(IDB_STATUS_ICONS, 20, 16)) {}

CDSImages::~CDSImages() {
    ImageList_Destroy(m_connection);
    ImageList_Destroy(m_status);
}

void CDSImages::DrawEntryIcons(HDC dc, const RECT& cell, const DSListEntry& entry,
                               BOOL focused) const {
    UINT style = ILD_TRANSPARENT | (focused ? ILD_BLEND25 : 0);
    // Centres the 16-pixel-high icons vertically: a cell 20 pixels high gives top = cell.top + 2.
    int top = cell.top + (cell.bottom - cell.top - 16) / 2;
    // The + 1 skips the blank image 0, so an icon index of -1 draws nothing visible. The session
    // icon is also taken from the connection list.
    ImageList_Draw(m_connection, entry.connectionIcon + 1, dc, cell.left + 3, top, style);
    ImageList_Draw(m_status, entry.statusIcon + 1, dc, cell.left + 19, top, style);
    ImageList_Draw(m_connection, entry.sessionIcon + 1, dc, cell.left + 39, top, style);
}

const char* CDSImages::ConnectionIconName(int index) {
    static const char* const kNames[] = {
        "arp-search", "connecting", "connected",  "connected-overflow",
        "reset",      "zrs-login",  "zrs-failed", "session",
    };
    constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    if (index < 0)
        return "";
    // A dimmed copy lies nine images further on.
    if (index >= kDimmedConnectionOffset && index - kDimmedConnectionOffset < kCount)
        return kNames[index - kDimmedConnectionOffset];
    // An index past the plain names that is also outside the dimmed range yields an empty string.
    return index < kCount ? kNames[index] : "";
}

const char* CDSImages::StatusIconName(int index) {
    static const char* const kNames[] = {"normal",     "not-a-device-server", "waiting-for-dhcp",
                                         "error-mode", "upgrade-mode",        "no-status"};
    constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    if (index < 0)
        return "";
    if (index >= kDimmedStatusOffset && index - kDimmedStatusOffset < kCount)
        return kNames[index - kDimmedStatusOffset];
    return index < kCount ? kNames[index] : "";
}
