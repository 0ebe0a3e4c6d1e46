// Modal loops, the application's handling of one message, and pumping a thread's messages.

#include "platform/ui/dialog.h"
#include "platform/ui/dialog_internal.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/prsht.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <vector>

namespace vsp::ui {

namespace {

// The modal loops that run on this thread, innermost last: each one's window and condition.
struct ModalLoop {
    HWND window;
    const std::function<bool()>* stillModal;
};
thread_local std::vector<ModalLoop> t_modalLoops;
thread_local IdleHook t_idleHook;

struct ModalRegistration {
    ModalRegistration(HWND window, const std::function<bool()>& stillModal) {
        t_modalLoops.push_back({window, &stillModal});
    }
    ~ModalRegistration() { t_modalLoops.pop_back(); }
};

HWND TopLevelOf(HWND window) {
    HWND top = window;
    while (top != nullptr && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD) != 0)
        top = GetParent(top);
    return top;
}

// Timers and painting keep coming while a dialog waits; only other messages show that
// something is going on.
bool IsProgress(UINT message) {
    return message != WM_TIMER && message != WM_PAINT && message != WM_NULL;
}

} // namespace

void SetIdleHook(IdleHook hook) {
    t_idleHook = std::move(hook);
}

bool RunIdleHook(HWND modalWindow) {
    // A copy, so that the hook may replace itself.
    IdleHook hook = t_idleHook;
    return hook && hook(modalWindow);
}

bool IsInModalLoop(HWND window) {
    return std::any_of(t_modalLoops.begin(), t_modalLoops.end(),
                       [window](const ModalLoop& loop) { return loop.window == window; });
}

bool IsWaitingModal(HWND window) {
    for (auto loop = t_modalLoops.rbegin(); loop != t_modalLoops.rend(); ++loop)
        if (loop->window == window)
            return IsWindow(window) && (*loop->stillModal)();
    return false;
}

void DispatchUserMessage(MSG* message) {
    if (PreTranslate(message))
        return;
    HWND top = TopLevelOf(message->hwnd);
    if (top != nullptr && IsPropertySheet(top)) {
        if (SendMessageA(top, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(message)) != 0)
            return;
    } else if (top != nullptr && DialogStateOf(top) != nullptr && IsDialogMessageA(top, message)) {
        return;
    }
    TranslateMessage(message);
    DispatchMessageA(message);
}

void RunModalLoop(HWND window, const std::function<bool()>& stillModal) {
    ModalRegistration registration(window, stillModal);
    bool offered = false;
    bool gaveUp = false;
    auto idleSince = std::chrono::steady_clock::now();
    while (IsWindow(window) && stillModal()) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            DispatchUserMessage(&message);
            if (IsProgress(message.message))
                idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (RunIdleHook(window)) {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (!offered) {
            offered = true;
            if (ScriptedUser::Current().ActOnModalIdle(window)) {
                idleSince = std::chrono::steady_clock::now();
                continue;
            }
        }
        auto deadline = idleSince + ScriptedUser::Current().Patience();
        auto now = std::chrono::steady_clock::now();
        if (now < deadline &&
            WaitForMessage(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                           std::chrono::milliseconds(1)))
            continue;
        if (std::chrono::steady_clock::now() < deadline)
            continue;
        // Nobody does anything with this dialog: the user cancels it, and when even that does
        // not end it, the loop ends so that the program goes on.
        if (gaveUp)
            return;
        gaveUp = true;
        ScriptedUser::Current().GiveUp(window);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
        idleSince = std::chrono::steady_clock::now();
    }
}

int PumpMessages(int limit) {
    int count = 0;
    MSG message;
    while (count < limit && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        DispatchUserMessage(&message);
        ++count;
    }
    return count;
}

} // namespace vsp::ui
