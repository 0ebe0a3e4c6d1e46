#pragma once
// Messages: SendMessage and PostMessage, one message queue per user-interface thread, the
// message loop calls, window procedures and their default, timers on the machine clock, and
// the keyboard and mouse state that input messages leave behind.
//
// A thread gets its queue the first time it uses one. SendMessage to a window of the calling
// thread calls its procedure at once; to a window of another thread it waits until that thread
// runs the message inside GetMessage, PeekMessage, WaitMessage or a SendMessage of its own
// (meanwhile the waiting thread runs messages sent to it, so two threads sending to each other
// do not lock up). A message sent to a window that is destroyed before its turn answers 0.
//
// Retrieval order: sent messages, posted messages (input included), WM_QUIT once the posted
// messages are gone, WM_PAINT for a visible window of the thread that needs painting, then
// WM_TIMER for a timer that is due. Timers count machine time (MachineOptions::clockScale),
// so their periods shrink in real time with the clock's scale. Reading a key or mouse message
// from the queue updates the thread's key state (GetKeyState).

#include "platform/ui/user_types.h"

#include <chrono>

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Returns FALSE on WM_QUIT, -1 for a bad window filter.
BOOL GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Makes WM_CHAR from WM_KEYDOWN by the US keyboard layout and the shift and control state.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
BOOL WaitMessage();
BOOL InSendMessage();
DWORD GetMessageTime();
DWORD GetCurrentThreadId();

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam);
// A message number (0xC000..0xFFFF) that stands for the name (compared without case) in the
// whole process; 0 for an empty name or when the numbers are used up.
UINT RegisterWindowMessageA(LPCSTR name);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Timers: 0 on failure; the id given, or a new one when window is NULL. A period below 10 ms
// counts as 10 ms.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
DWORD GetTickCount();

inline LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(window, message, wParam, lParam);
}
inline BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageA(window, message, wParam, lParam);
}
inline BOOL GetMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    return GetMessageA(message, window, filterMin, filterMax);
}
inline BOOL PeekMessage(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                        UINT removeFlags) {
    return PeekMessageA(message, window, filterMin, filterMax, removeFlags);
}
inline LRESULT DispatchMessage(const MSG* message) {
    return DispatchMessageA(message);
}
inline LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                              LPARAM lParam) {
    return CallWindowProcA(procedure, window, message, wParam, lParam);
}
inline LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

namespace vsp::ui {

// Runs the calling thread's messages until none is left to run now (no sent or posted
// message, no window to paint, no timer due), through the same translation as an
// application's message loop (the pre-translation hook below, TranslateMessage,
// DispatchMessage). Returns the number of messages run; stops early at WM_QUIT, which it
// leaves in the queue. At most `limit` messages run, so a window that keeps posting to itself
// cannot hold the caller for ever.
int PumpMessages(int limit = 100000);

// Waits until the calling thread has a message to run or `timeout` passes; true when a message
// is there.
bool WaitForMessage(std::chrono::milliseconds timeout);

// The hook through which an application's message loop lets its windows look at a message
// before it is translated (the class library's PreTranslateMessage); true consumes it.
using PreTranslateHook = bool (*)(MSG* message);
void SetPreTranslateHook(PreTranslateHook hook);
bool PreTranslate(MSG* message);

// A hook called on the creating thread right after a window exists and before its first
// message (WM_NCCREATE), so a class library can attach its object and procedure to it. The
// hook is cleared for the thread when it has run once.
using CreationHook = void (*)(HWND window, void* context);
void SetCreationHook(CreationHook hook, void* context);

} // namespace vsp::ui
