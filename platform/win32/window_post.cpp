#include "platform/win32/window_post.h"

#include <atomic>

namespace vsp {

namespace {
// Read by the socket notification thread while a machine boots or shuts down elsewhere.
std::atomic<WindowPoster> g_poster{nullptr};
} // namespace

void SetWindowPoster(WindowPoster poster) {
    g_poster.store(poster);
}

BOOL PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowPoster poster = g_poster.load();
    return poster != nullptr ? poster(window, message, wParam, lParam) : FALSE;
}

} // namespace vsp
