// Message boxes, beeps, file dialogs, help and ShellExecute, answered by the scripted user.

#include "platform/ui/shell.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/scripted_user.h"
#include "platform/ui/window.h"
#include "platform/win32/disk_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace vsp::ui;

namespace {

// Each thread keeps its own last file-dialog error, so one thread's failed dialog never shows
// through another thread's CommDlgExtendedError; AnswerFileDialog resets it at every call.
thread_local DWORD t_dialogError = 0;

// The one help window of the process; created on the first topic shown. Guarded by the mutex.
std::mutex g_helpLock;
// Cleared by HelpWindowProcedure when the window is destroyed, so the next displayed topic creates
// a fresh one.
HWND g_helpWindow = nullptr;

// A missing request, buffer or buffer size, and a cancel by the scripted user, all give FALSE with
// the error left at 0; only a path too long for the buffer sets FNERR_BUFFERTOOSMALL.
BOOL AnswerFileDialog(OPENFILENAMEA* request, bool save) {
    t_dialogError = 0;
    if (request == nullptr || request->lpstrFile == nullptr || request->nMaxFile == 0)
        return FALSE;
    // The scripted user matches its file rules against this title, so an untitled request is
    // matched as "Open" or "Save As".
    std::string title = request->lpstrTitle != nullptr ? request->lpstrTitle
                                                       : (save ? "Save As" : "Open");
    std::optional<std::string> path = ScriptedUser::Current().ChooseFile(title, save);
    if (!path)
        return FALSE;
    // The buffer must also hold the NUL: a 10-character path needs nMaxFile of at least 11.
    if (path->size() + 1 > request->nMaxFile) {
        t_dialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(request->lpstrFile, path->c_str(), path->size() + 1);
    size_t slash = path->find_last_of("\\/");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path->find_last_of('.');
    // For "C:\data\notes.txt" the last slash is at 7, so nFileOffset is 8; the dot at 13 gives
    // nFileExtension 14. For "C:\a.b\file" the only dot lies before the name, so nFileExtension is
    // 11, the path's length, pointing at the NUL.
    request->nFileOffset = static_cast<WORD>(nameStart);
    request->nFileExtension =
        static_cast<WORD>(dot != std::string::npos && dot >= nameStart ? dot + 1 : path->size());
    // The bare file name is cut to nMaxFileTitle - 1 characters so the NUL always fits.
    if (request->lpstrFileTitle != nullptr && request->nMaxFileTitle > 0) {
        std::string name = path->substr(nameStart);
        size_t count = std::min<size_t>(name.size(), request->nMaxFileTitle - 1);
        std::memcpy(request->lpstrFileTitle, name.data(), count);
        request->lpstrFileTitle[count] = '\0';
    }
    return TRUE;
}

LRESULT HelpWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the current help window is forgotten, so a window destroyed after being replaced cannot
    // clear its successor.
    if (message == WM_NCDESTROY) {
        std::lock_guard lock(g_helpLock);
        if (g_helpWindow == window)
            g_helpWindow = nullptr;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window is created and retitled under the lock, so two threads showing help at once still
// share one window; later topics only change its title.
HWND HelpWindow(const std::string& topic) {
    std::lock_guard lock(g_helpLock);
    if (g_helpWindow == nullptr) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = HelpWindowProcedure;
        windowClass.lpszClassName = "HH Parent";
        RegisterClassA(&windowClass);
        g_helpWindow = CreateWindowExA(0, "HH Parent", topic.c_str(), WS_OVERLAPPEDWINDOW,
                                       CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, nullptr, nullptr,
                                       nullptr, nullptr);
    } else {
        SetWindowTextA(g_helpWindow, topic.c_str());
    }
    return g_helpWindow;
}

} // namespace

// A null text becomes empty and a null caption becomes "Error" before the scripted user sees them.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return ScriptedUser::Current().ShowMessageBox(owner, text != nullptr ? text : "",
                                                  caption != nullptr ? caption : "Error", type);
}

BOOL MessageBeep(UINT type) {
    ScriptedUser::Current().Record(ShownText{ShownText::Kind::Beep, "", "", type, 0});
    return TRUE;
}

BOOL GetOpenFileNameA(OPENFILENAMEA* request) {
    return AnswerFileDialog(request, false);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* request) {
    return AnswerFileDialog(request, true);
}

DWORD CommDlgExtendedError() {
    return t_dialogError;
}

// "app.chm::/intro.htm" checks the file "app.chm"; with no "::" the whole string is the file. The
// transcript answer is 1 when the file exists, and a window is returned only for HH_DISPLAY_TOPIC
// on an existing file.
HWND HtmlHelpA(HWND, LPCSTR file, UINT command, DWORD_PTR) {
    std::string request = file != nullptr ? file : "";
    std::string helpFile = request.substr(0, request.find("::"));
    std::error_code ignored;
    std::filesystem::path hostPath = vsp::HostPath(helpFile);
    // The error_code overload turns an unreadable or missing path into false rather than an
    // exception.
    bool exists = !hostPath.empty() && std::filesystem::is_regular_file(hostPath, ignored);
    ScriptedUser::Current().Record(
        ShownText{ShownText::Kind::Help, "HTML Help", request, command, exists ? 1 : 0});
    if (!exists || command != HH_DISPLAY_TOPIC)
        return nullptr;
    return HelpWindow(request);
}

// Records the file followed by the data in decimal and always reports that a help window opened;
// nothing is shown.
BOOL WinHelpA(HWND, LPCSTR file, UINT command, ULONG_PTR data) {
    ScriptedUser::Current().Record(ShownText{ShownText::Kind::Help, "WinHelp",
                                             std::string(file != nullptr ? file : "") + " " +
                                                 std::to_string(data),
                                             command, 1});
    return TRUE;
}

// 42 is both the recorded answer and the returned handle; any value above 32 reads as success to
// callers.
HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR, int show) {
    std::string text = file != nullptr ? file : "";
    if (parameters != nullptr && *parameters != '\0')
        text += std::string(" ") + parameters;
    ScriptedUser::Current().Record(ShownText{ShownText::Kind::Shell, verb != nullptr ? verb : "open",
                                             text, static_cast<UINT>(show), 42});
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(42));
}

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID) {
    char text[64];
    // Event 0x8000 with flags 3 and item 5 is recorded as "0x00008000 0x3 0x5"; snprintf truncates
    // rather than overruns the buffer.
    std::snprintf(text, sizeof text, "0x%08lx 0x%x 0x%lx", static_cast<unsigned long>(eventId), flags,
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(item1)));
    ScriptedUser::Current().Record(ShownText{ShownText::Kind::Shell, "SHChangeNotify", text, flags, 0});
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT,
                            DWORD_PTR* result) {
    if (window != HWND_BROADCAST) {
        LRESULT answer = SendMessageA(window, message, wParam, lParam);
        if (result != nullptr)
            *result = static_cast<DWORD_PTR>(answer);
        // The result tells whether the window still exists after handling the message, not whether
        // it handled it.
        return IsWindow(window) ? 1 : 0;
    }
    const DWORD self = GetCurrentThreadId();
    // Bounded: a window list never holds more than this many top-level windows here.
    int left = 4096;
    for (HWND top = GetTopWindow(GetDesktopWindow()); top != nullptr && left-- > 0; top = GetWindow(top, GW_HWNDNEXT)) {
        // Windows on the calling thread are handled at once; others get the message posted, so a
        // broadcast never waits on another thread.
        if (GetWindowThreadProcessId(top, nullptr) == self)
            SendMessageA(top, message, wParam, lParam);
        else
            PostMessageA(top, message, wParam, lParam);
    }
    if (result != nullptr)
        *result = 0;
    return 1;
}
