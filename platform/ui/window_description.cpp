/*
 * Stores a window's describer in its record under UserLock; describing copies the describer out
 * under the lock, then runs it on the window's owner thread with the lock released.
 */
#include "platform/ui/window_description.h"

#include "platform/ui/window_internal.h"

namespace vsp::ui {

void SetWindowDescriber(HWND window, WindowDescriber describer) {
    // Declared before the lock so that the replaced describer is destroyed only after the lock is
    // released.
    WindowDescriber previous;
    std::lock_guard lock(UserLock());
    if (Window* record = FindWindowLocked(window)) {
        previous = std::move(record->describer);
        record->describer = std::move(describer);
    }
}

bool DescribeWindow(HWND window, WindowDescription& description) {
    WindowDescriber describer;
    {
        std::lock_guard lock(UserLock());
        Window* record = FindWindowLocked(window);
        if (record == nullptr || !record->describer)
            return false;
        describer = record->describer;
    }
    return CallOnOwnerThread(window, [&] {
               describer(description);
               return LRESULT{1};
           }) != 0;
}

} // namespace vsp::ui
