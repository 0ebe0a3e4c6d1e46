// Image lists: a table of numbered lists of images, under one lock, with handles that are never
// reused. An image is an icon, or a part cut from a recorded bitmap (image_list.h).

#include "platform/ui/image_list.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/gdi_internal.h"

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// One entry of a list: drawn through icon when that is set, otherwise recorded as a bitmap
// operation named name that carries content.
struct Image {
    HICON icon = nullptr;
    std::string name;                     // a cut image's
    std::vector<vsp::ui::DrawOp> content; // in the image's own coordinates
};

struct ImageList {
    int width = 0;
    int height = 0;
    std::vector<Image> images;
};

// Any thread may create, change and read lists. g_lock is never held while GdiLock is taken.
std::mutex g_lock;
// Keyed by the handle value that ImageList_Create hands out; an erased entry's handle stays
// unknown from then on, because g_nextHandle only counts up.
std::map<ULONG_PTR, ImageList> g_lists; // guarded by g_lock
ULONG_PTR g_nextHandle = 1;             // guarded by g_lock

// The caller must hold g_lock, and the returned pointer is only usable while the lock stays held,
// since erasing the entry frees it.
ImageList* FindLocked(HIMAGELIST list) {
    auto found = g_lists.find(reinterpret_cast<ULONG_PTR>(list));
    return found == g_lists.end() ? nullptr : &found->second;
}

// Returns a copy of the image together with the list's size, so the caller can draw after g_lock
// is released; nullopt for an unknown list or for an index outside 0..count-1.
std::optional<Image> ImageAt(HIMAGELIST list, int index, int* width, int* height) {
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    if (images == nullptr || index < 0 || index >= static_cast<int>(images->images.size()))
        return std::nullopt;
    *width = images->width;
    *height = images->height;
    return images->images[static_cast<size_t>(index)];
}

// The images a bitmap holds side by side; -1 when the list or the bitmap is unknown.
int AddImages(HIMAGELIST list, HBITMAP bitmap) {
    int width = 0;
    int height = 0;
    // Takes and releases g_lock itself, so the size is read before GdiLock is taken and the two
    // locks are never held together.
    if (!ImageList_GetIconSize(list, &width, &height))
        return -1;
    std::vector<Image> cut;
    {
        std::lock_guard lock(vsp::ui::GdiLock());
        vsp::ui::GdiObject* object = vsp::ui::FindObjectLocked(bitmap);
        if (object == nullptr || object->kind != vsp::ui::GdiKind::Bitmap)
            return -1;
        // Only whole slices are cut: a 40-wide bitmap in a 16-wide list gives parts 0 and 1 and
        // drops the last 8 columns; a bitmap narrower than one image gives no parts.
        for (int part = 0; part < object->width / width; ++part) {
            RECT slice{part * width, 0, (part + 1) * width, height};
            Image image;
            image.name = object->name + "#" + std::to_string(part);
            // op is a copy, so shifting it leaves the bitmap's own content untouched; an operation
            // that spans two slices goes into both.
            for (vsp::ui::DrawOp op : object->content) {
                RECT overlap{};
                if (!IntersectRect(&overlap, &op.rect, &slice))
                    continue;
                // Moves the operation into the slice's coordinates: for part 2 of a 16-wide list,
                // a rect starting at x 40 now starts at 8.
                OffsetRect(&op.rect, -slice.left, 0);
                op.origin.x -= slice.left;
                image.content.push_back(std::move(op));
            }
            cut.push_back(std::move(image));
        }
    }
    // The list is looked up again under g_lock because it may have been destroyed while the bitmap
    // was read; in that case nothing is added.
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    if (images == nullptr)
        return -1;
    // The index of the first new image; with zero parts this is the current count and the list is
    // unchanged.
    int first = static_cast<int>(images->images.size());
    for (Image& image : cut)
        images->images.push_back(std::move(image));
    return first;
}

} // namespace

HIMAGELIST ImageList_Create(int width, int height, UINT, int, int) {
    if (width <= 0 || height <= 0)
        return nullptr;
    std::lock_guard lock(g_lock);
    // The counter starts at 1 and only counts up, so handle 0 is never issued and a null
    // HIMAGELIST is never found.
    ULONG_PTR handle = g_nextHandle++;
    g_lists[handle] = ImageList{width, height, {}};
    return reinterpret_cast<HIMAGELIST>(handle);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    std::lock_guard lock(g_lock);
    return g_lists.erase(reinterpret_cast<ULONG_PTR>(list)) != 0;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    // Index -1 appends; any other index must name an existing image.
    if (images == nullptr || index < -1 || index >= static_cast<int>(images->images.size()))
        return -1;
    if (index == -1) {
        images->images.push_back(Image{icon, {}, {}});
        return static_cast<int>(images->images.size()) - 1;
    }
    // Replacing drops the old name and content, so a cut image becomes a plain icon.
    images->images[static_cast<size_t>(index)] = Image{icon, {}, {}};
    return index;
}

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP) {
    return AddImages(list, bitmap);
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF) {
    return AddImages(list, bitmap);
}

int ImageList_GetImageCount(HIMAGELIST list) {
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    return images != nullptr ? static_cast<int>(images->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    if (images == nullptr || width == nullptr || height == nullptr)
        return FALSE;
    *width = images->width;
    *height = images->height;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    int width = 0;
    int height = 0;
    std::optional<Image> image = ImageAt(list, index, &width, &height);
    if (!image)
        return FALSE;
    // An icon is drawn directly; a cut image is recorded instead as one bitmap operation sized
    // like the list.
    if (image->icon != nullptr)
        return DrawIcon(dc, x, y, image->icon);
    vsp::ui::DrawOp op;
    op.kind = vsp::ui::DrawKind::Bitmap;
    op.rect = RECT{x, y, x + width, y + height};
    op.image = image->name;
    op.flags = style;
    // Each inner operation is moved from image coordinates to the device: drawn at x 100, an inner
    // rect starting at 8 starts at 108.
    for (vsp::ui::DrawOp inner : image->content) {
        OffsetRect(&inner.rect, x, y);
        inner.origin.x += x;
        inner.origin.y += y;
        op.content.push_back(std::move(inner));
    }
    vsp::ui::Record(dc, std::move(op));
    return TRUE;
}

namespace vsp::ui {

std::string ImageName(HIMAGELIST list, int index) {
    int width = 0;
    int height = 0;
    std::optional<Image> image = ImageAt(list, index, &width, &height);
    // An empty name for an icon, an unknown list or a bad index.
    return image ? image->name : std::string();
}

} // namespace vsp::ui
