#pragma once
// Internal to the user-interface layer: the window record and the table of windows.
//
// Concurrency: one process-wide recursive lock (UserLock) guards the table and every field of
// every window record. It is held only while a record is read or changed, never while a window
// procedure runs, so procedures may call any window function. Records are changed by their
// owner thread (calls from other threads are carried over to it); other threads only read
// them under the lock.

#include "platform/ui/draw_record.h"
#include "platform/ui/thread_queue.h"
#include "platform/ui/user_types.h"
#include "platform/ui/window_description.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vsp::ui {

// A registered class; SetClassLong may change its style, cursor, icon and background (under
// UserLock), everything else is fixed at registration.
struct WindowClassRecord {
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    ATOM atom = 0;
};

// The state a control keeps for one window; destroyed with the window.
class ControlState {
public:
    virtual ~ControlState() = default;
};

struct ScrollBarState {
    int minimum = 0;
    int maximum = 0;
    UINT page = 0;
    int position = 0;
    int trackPosition = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClassRecord> windowClass;
    std::shared_ptr<ThreadQueue> queue;
    HWND parent = nullptr; // children only
    HWND owner = nullptr;  // owned top-level windows
    std::vector<HWND> children; // z-order, top first
    LONG_PTR id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    std::string name; // the class library's name for the window (window_dump.h)
    RECT rect{}; // window rectangle: parent client coordinates, or screen for top-level
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::map<int, LONG_PTR> extra;
    std::map<std::string, HANDLE> properties;
    ScrollBarState scroll[2];
    RECT invalid{};
    bool needsPaint = false;
    bool needsErase = false;
    bool destroying = false;
    std::unique_ptr<ControlState> control;
    WindowDescriber describer;
    std::vector<DrawOp> canvas;
};

std::recursive_mutex& UserLock();

// Lookups under UserLock (held by the caller).
Window* FindWindowLocked(HWND window);
// All windows of the table, for scans (painting, dumps); under UserLock.
std::vector<Window*> AllWindowsLocked();

// The top-level windows, top of the z-order first.
std::vector<HWND> TopLevelWindows();
// Moves a top-level window in that order (HWND_TOP, HWND_BOTTOM or behind a window).
void MoveTopLevelLocked(HWND window, HWND insertAfter);

// The deepest visible, enabled window at a screen point, looking through the excluded ones
// (windows that answered HTTRANSPARENT) to what lies below them.
HWND WindowFromPointExcept(POINT point, const std::vector<HWND>& excluded);

// The frame thickness on each side of the client area.
RECT NonClientInsets(DWORD style, DWORD exStyle);
// The client rectangle of a record in its own client coordinates.
RECT ClientRectOf(const Window& window);
// The screen position of the record's client origin (under UserLock).
POINT ClientOriginOnScreenLocked(const Window& window);

// Calls the window's current procedure on the calling thread (the owner); 0 when the window
// is gone.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool IsOwnerThread(HWND window);
// Runs `call` on the window's owner thread and returns its result; runs it at once on that
// thread. Answers 0 when the window is gone.
LRESULT CallOnOwnerThread(HWND window, std::function<LRESULT()> call);

// The state of a control window, set when the control creates it.
void SetControlState(HWND window, std::unique_ptr<ControlState> state);
ControlState* GetControlStateRaw(HWND window);
template <class T> T* GetControlState(HWND window) {
    return dynamic_cast<T*>(GetControlStateRaw(window));
}

// Registers the standard control classes once per process.
void EnsureSystemClasses();

// Sends WM_NOTIFY / WM_COMMAND from a control to its parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR* header);
void CommandParent(HWND control, UINT code);

} // namespace vsp::ui
