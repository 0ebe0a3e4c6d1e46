#pragma once
// The images of the device-server lists' status column: the connection list (bitmap 1071:
// blank, the connection icons 0 to 6 and the session icon, 16 x 16 each) and the status list
// (bitmap 1072: blank, the status icons 0 to 5, 20 x 16 each), each followed by dimmed copies
// of its images. An entry's icon index n is image n + 1 of its list; image 0 is blank. A dimmed
// copy is the bitmap with every second pixel, in a chessboard pattern, set to the mask colour.
//
// Made and used on the user-interface thread.

#include "platform/ui/afxwin.h"
#include "platform/ui/image_list.h"

struct DSListEntry;

class CDSImages {
public:
    CDSImages();
    ~CDSImages();
    CDSImages(const CDSImages&) = delete;
    CDSImages& operator=(const CDSImages&) = delete;

    HIMAGELIST Connection() const { return m_connection; }
    HIMAGELIST Status() const { return m_status; }

    // Draws an entry's three icons at the left of the status cell (x + 3, x + 19, x + 39),
    // blended for the focused row.
    void DrawEntryIcons(HDC dc, const RECT& cell, const DSListEntry& entry, BOOL focused) const;

    // The icons' names as a person would call them, for a text listing ("" for none).
    static const char* ConnectionIconName(int index);
    static const char* StatusIconName(int index);

    // The mask colour of the images and the dimmed copies.
    static constexpr COLORREF kMaskColour = RGB(255, 0, 255);

private:
    HIMAGELIST m_connection = nullptr;
    HIMAGELIST m_status = nullptr;
};
