#pragma once
// Dialogs: creation from templates (resources.h), the dialog manager (keyboard navigation, the
// default button, Enter and Escape), modal dialogs and their loop, and the item helpers.
//
// A template's coordinates are dialog units of its font: "MS Shell Dlg" 8 gives 6 x 13
// pixels per 4 x 8 units. A template's size is the dialog's client area. Every control is
// created with WS_CHILD and gets the dialog's font; the dialog then receives WM_INITDIALOG and,
// when that answers TRUE, the focus goes to the first tab stop.
//
// Modal dialogs run their own message loop until EndDialog. While nothing is left to run, the
// scripted user (scripted_user.h) may act on the dialog; a modal dialog that waits longer than
// the scripted user's patience with nothing to do is cancelled (IDCANCEL) and recorded, so that
// a dialog nobody answers never hangs a test.

#include "platform/ui/resources.h"
#include "platform/ui/user_types.h"

#include <functional>

constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const vsp::ui::DialogTemplate* dialog,
                                HWND parent, DLGPROC procedure, LPARAM param);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const vsp::ui::DialogTemplate* dialog,
                                HWND parent, DLGPROC procedure, LPARAM param);
// Ends a dialog: it is hidden, and a modal dialog's loop returns the result.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys of a message for the dialog or one of its controls and dispatches
// the message; FALSE when the message is not for this dialog.
BOOL IsDialogMessageA(HWND dialog, LPMSG message);
BOOL MapDialogRect(HWND dialog, LPRECT rect);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

inline BOOL IsDialogMessage(HWND dialog, LPMSG message) {
    return IsDialogMessageA(dialog, message);
}
inline BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
    return SetDlgItemTextA(dialog, id, text);
}
inline UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
    return GetDlgItemTextA(dialog, id, buffer, size);
}
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam,
                                  LPARAM lParam) {
    return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

namespace vsp::ui {

// The template id a dialog was made from (0 for none).
int DialogTemplateId(HWND dialog);
// True while a modal loop runs for the window.
bool IsInModalLoop(HWND window);
// True while a modal loop of this thread runs for the window and has not been told to end
// (its condition, which this asks, still holds): a person would still see it waiting.
bool IsWaitingModal(HWND window);

// Runs a modal loop for a window until `stillModal` answers false, the window is gone, or
// WM_QUIT arrives (which is left in the queue for the outer loop).
void RunModalLoop(HWND window, const std::function<bool()>& stillModal);

// The idle hook of a thread: a class library's application object may ask to be called each
// time a modal loop of its thread has nothing to run, before the scripted user is offered the
// window (the application's OnIdle). It answers true when it did something, so that the loop
// runs what that caused. One per thread; an empty function removes it.
using IdleHook = std::function<bool(HWND modalWindow)>;
void SetIdleHook(IdleHook hook);
// Calls the thread's idle hook; false when there is none or it did nothing.
bool RunIdleHook(HWND modalWindow);

// What an application's loop does with one message: the pre-translation hook, then the dialog
// manager of the message's dialog, then TranslateMessage and DispatchMessage.
void DispatchUserMessage(MSG* message);

} // namespace vsp::ui
