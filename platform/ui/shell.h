#pragma once
// The shell and system services the applets call that reach the person at the screen: message
// boxes, beeps, the file dialogs, the help viewers and ShellExecute. Here they are answered
// and recorded by the scripted user (scripted_user.h): a message box returns the button the
// script chose, a file dialog the path it chose. ShellExecute never starts anything; it records
// what was asked. HtmlHelp opens its one help window when the help file exists.

#include "platform/ui/user_types.h"

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL MessageBeep(UINT type);

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCSTR lpTemplateName;
};
using OPENFILENAME = OPENFILENAMEA;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE with the chosen path in lpstrFile; FALSE when the user cancels, or when the path does
// not fit the buffer (CommDlgExtendedError then answers FNERR_BUFFERTOOSMALL).
BOOL GetOpenFileNameA(OPENFILENAMEA* request);
BOOL GetSaveFileNameA(OPENFILENAMEA* request);
DWORD CommDlgExtendedError();

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_FINDER = 0x000B;

// "<file>.chm::/<topic>": the help window, or NULL when the help file does not exist.
HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
BOOL WinHelpA(HWND window, LPCSTR file, UINT command, ULONG_PTR data);

constexpr int SE_ERR_NOASSOC = 31;
// Records the request and answers success (a value above 32) without starting anything.
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, int show);

inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}

// Shell change notifications: recorded for the scripted user as a shell request named
// "SHChangeNotify" with the event, flags and first item in hexadecimal.
constexpr LONG SHCNE_UPDATEIMAGE = 0x00008000;
constexpr UINT SHCNF_DWORD = 0x0003;
void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

// Sends a message to a window, or with HWND_BROADCAST to every top-level window: the calling
// thread's own windows get it at once, other threads' windows have it posted (the time-out is
// not waited for them). Always succeeds for a broadcast.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0xFFFF));
constexpr UINT SMTO_NORMAL = 0x0000;
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result);
