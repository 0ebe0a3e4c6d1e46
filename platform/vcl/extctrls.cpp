// Panels and timers.

#include "platform/vcl/extctrls.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/window_classes.h"

namespace vsp::vcl {

namespace {

constexpr char kPanelClass[] = "TPanel";
constexpr char kUtilityClass[] = "TPUtilWindow";
// Each timer has a window of its own, so one timer id per window is enough.
constexpr UINT_PTR kTimerId = 1;

// The running timers of this thread; Update counts up on SetTimer and down on KillTimer.
thread_local int t_enabledTimers = 0;

} // namespace

TPanel::TPanel(TComponent* owner) : TControl(owner) {
    SetBounds(0, 0, 185, 41);
}

TControl::WindowParams TPanel::CreateParams() {
    RegisterLibraryClass(kPanelClass);
    return {kPanelClass, 0, 0};
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
    // Stopping through Update kills the timer and lowers the count before the window goes.
    m_enabled = false;
    Update();
    if (m_window != nullptr)
        DestroyWindow(m_window);
}

void TTimer::SetInterval(UINT interval) {
    m_interval = interval;
    // The running timer is stopped here so Update, finding it stopped, starts it again with the
    // new interval; an interval of 0 leaves it stopped.
    if (m_running) {
        m_running = false;
        --t_enabledTimers;
        KillTimer(m_window, kTimerId);
    }
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    m_enabled = enabled;
    Update();
}

void TTimer::Update() {
    // The timer runs only while enabled with a nonzero interval; when that matches the current
    // state there is nothing to do.
    bool run = m_enabled && m_interval > 0;
    if (run == m_running)
        return;
    // The hidden window is made on the first start and kept while the timer lives; its user data
    // holds the pointer WindowProcedure reads back.
    if (run && m_window == nullptr) {
        RegisterLibraryClass(kUtilityClass);
        m_window = CreateWindowExA(0, kUtilityClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr, nullptr);
        if (m_window == nullptr)
            throw Exception("Not enough timers available");
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrA(m_window, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(&TTimer::WindowProcedure));
    }
    if (run) {
        // A failure throws before m_running changes, so the timer stays counted as stopped.
        if (SetTimer(m_window, kTimerId, m_interval, nullptr) == 0)
            throw Exception("Not enough timers available");
        ++t_enabledTimers;
    } else {
        KillTimer(m_window, kTimerId);
        --t_enabledTimers;
    }
    m_running = run;
}

LRESULT TTimer::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message != WM_TIMER || timer == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // An exception from OnTimer is shown and the timer keeps running.
    try {
        if (timer->OnTimer)
            timer->OnTimer(timer);
    } catch (const std::exception& error) {
        HandleException(error);
    }
    return 0;
}

int EnabledTimerCount() {
    return t_enabledTimers;
}

} // namespace vsp::vcl
