#pragma once
// Panels and timers.

#include "platform/vcl/controls.h"

namespace vsp::vcl {

class TPanel : public TControl {
public:
    explicit TPanel(TComponent* owner);

protected:
    WindowParams CreateParams() override;
};

// Fires OnTimer every Interval milliseconds of machine time while Enabled, through a hidden
// window of its own on the thread that made it.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    UINT Interval() const { return m_interval; }
    void SetInterval(UINT interval);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    TNotifyEvent OnTimer;

private:
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Update();

    UINT m_interval = 1000;
    bool m_enabled = false;
    bool m_running = false;
    HWND m_window = nullptr;
};

// The timers of this thread that are enabled now (a script waits for them before it acts, as a
// person waits for a window to settle).
int EnabledTimerCount();

} // namespace vsp::vcl
