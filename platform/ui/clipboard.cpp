// The clipboard: formats and their blocks.

#include "platform/ui/clipboard.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_clipboardLock;
std::map<UINT, HGLOBAL> g_formats; // guarded by g_clipboardLock

// Frees every stored block; the caller must already hold g_clipboardLock.
void EmptyLocked() {
    for (auto& [format, block] : g_formats)
        GlobalFree(block);
    g_formats.clear();
}

} // namespace

// Opening and closing take no ownership and never fail; only the mutex orders access.
BOOL OpenClipboard(HWND) {
    return TRUE;
}

BOOL CloseClipboard() {
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard lock(g_clipboardLock);
    EmptyLocked();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard lock(g_clipboardLock);
    auto found = g_formats.find(format);
    // A block already stored for this format is freed before the new one takes its place.
    if (found != g_formats.end())
        GlobalFree(found->second);
    g_formats[format] = static_cast<HGLOBAL>(data);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard lock(g_clipboardLock);
    auto found = g_formats.find(format);
    // The returned block still belongs to the clipboard. Returns null when the format was never
    // set or has been emptied.
    return found == g_formats.end() ? nullptr : found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    std::lock_guard lock(g_clipboardLock);
    return g_formats.count(format) != 0 ? TRUE : FALSE;
}
