// Image lists: a table of numbered lists of icons, under one lock, with handles that are never
// reused.

#include "platform/ui/commctrl.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

struct ImageList {
    int width = 0;
    int height = 0;
    std::vector<HICON> icons;
};

// Any thread may create, change and read lists.
std::mutex g_lock;
std::map<ULONG_PTR, ImageList> g_lists; // guarded by g_lock
ULONG_PTR g_nextHandle = 1;             // guarded by g_lock

ImageList* FindLocked(HIMAGELIST list) {
    auto found = g_lists.find(reinterpret_cast<ULONG_PTR>(list));
    return found == g_lists.end() ? nullptr : &found->second;
}

} // namespace

HIMAGELIST ImageList_Create(int width, int height, UINT, int, int) {
    if (width <= 0 || height <= 0)
        return nullptr;
    std::lock_guard lock(g_lock);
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
    if (images == nullptr || index < -1 || index >= static_cast<int>(images->icons.size()))
        return -1;
    if (index == -1) {
        images->icons.push_back(icon);
        return static_cast<int>(images->icons.size()) - 1;
    }
    images->icons[static_cast<size_t>(index)] = icon;
    return index;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    std::lock_guard lock(g_lock);
    ImageList* images = FindLocked(list);
    return images != nullptr ? static_cast<int>(images->icons.size()) : 0;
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
