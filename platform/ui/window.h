#pragma once
// Windows: classes registered by name, creation and destruction, the parent/child tree and its
// z-order, ids, text, styles, rectangles, visibility and enabled state, the replaceable window
// procedure, focus, activation and mouse capture, scroll bars.
//
// Every window belongs to the thread that created it; its procedure runs on that thread only.
// Calls from another thread that change a window (ShowWindow, EnableWindow, SetWindowPos, text
// and the messages of message_queue.h) are carried over to the owner thread and wait for it.
// Class names compare without regard to case. A top-level window's rectangle is in screen
// coordinates, a child's in its parent's client coordinates. The client area is the window less
// its frame (caption 19, thick frame 4, dialog frame 3, border 1, client edge 2, static edge 1)
// and its scroll bars (16 each).

#include "platform/ui/user_types.h"

ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass);
int GetClassNameA(HWND window, LPSTR buffer, int size);
// Class longs of a window's class; SetClassLong changes the class for all its windows.
constexpr int GCL_HBRBACKGROUND = -10;
constexpr int GCL_HCURSOR = -12;
constexpr int GCL_HICON = -14;
constexpr int GCL_WNDPROC = -24;
constexpr int GCL_STYLE = -26;
ULONG_PTR GetClassLongA(HWND window, int index);
ULONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value);

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                     LPVOID param);
inline HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                          LPVOID param) {
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menuOrId,
                           instance, param);
}
// Sends WM_DESTROY to the window and then to its children (top down), WM_NCDESTROY from the
// children up, and frees the handles. Owned pop-ups go first. Only the owner thread may call it.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

HWND GetParent(HWND window);
HWND SetParent(HWND window, HWND newParent);
HWND GetWindow(HWND window, UINT relation);
HWND GetTopWindow(HWND window);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param);
// A top-level window by class and/or caption (NULL matches any).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

LONG_PTR GetWindowLongA(HWND window, int index);
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);
#define GetWindowLongPtrA GetWindowLongA
#define SetWindowLongPtrA SetWindowLongA

int GetWindowTextA(HWND window, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);

BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// Where a window stands and how it is shown, as applications save and restore it. The
// normal position is the window's rectangle (in screen coordinates for a top-level window);
// the show command is the state it is restored to (normal, minimised or maximised), also
// while it is hidden.
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// Moves the window to its normal position and shows it as showCmd says; FALSE when the
// record's length is not the structure's.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
// Deferred batches apply their moves in order when they end.
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int width, int height,
                    UINT flags);
BOOL EndDeferWindowPos(HDWP batch);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// The deepest visible window at a screen point.
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);

HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int position, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);

BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND window, LPCSTR name);
HANDLE RemovePropA(HWND window, LPCSTR name);

// Plain names of the text calls, as code written for the platform uses them.
inline ATOM RegisterClass(const WNDCLASSA* windowClass) {
    return RegisterClassA(windowClass);
}
inline BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass) {
    return GetClassInfoA(instance, className, windowClass);
}
inline int GetClassName(HWND window, LPSTR buffer, int size) {
    return GetClassNameA(window, buffer, size);
}
inline LONG_PTR GetWindowLong(HWND window, int index) {
    return GetWindowLongA(window, index);
}
inline LONG_PTR SetWindowLong(HWND window, int index, LONG_PTR value) {
    return SetWindowLongA(window, index, value);
}
inline int GetWindowText(HWND window, LPSTR buffer, int size) {
    return GetWindowTextA(window, buffer, size);
}
inline BOOL SetWindowText(HWND window, LPCSTR text) {
    return SetWindowTextA(window, text);
}

// The long offsets of 64-bit builds have the same numbers as the 32-bit ones.
constexpr int GWLP_WNDPROC = GWL_WNDPROC;
constexpr int GWLP_USERDATA = GWL_USERDATA;
constexpr int GWLP_ID = GWL_ID;
constexpr int DWLP_MSGRESULT = DWL_MSGRESULT;
constexpr int DWLP_DLGPROC = DWL_DLGPROC;
constexpr int DWLP_USER = DWL_USER;
