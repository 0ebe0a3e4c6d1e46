// Error messages with the system's text.

#include "applet/common/error_messages.h"

#include "applet/common/common_resources.h"
#include "platform/win32/format_message.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/last_error.h"

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address through
// the cast pointer. The first length characters are copied, and the buffer is freed with
// LocalFree. The result is empty when the code has no text.
CString FormatSystemError(DWORD code) {
    LPSTR buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                  reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    CString text;
    if (length != 0 && buffer != nullptr)
        text = CString(buffer, static_cast<int>(length));
    if (buffer != nullptr)
        LocalFree(reinterpret_cast<HLOCAL>(buffer));
    return text;
}

void ReportError(LPCSTR text, DWORD code) {
    CString message;
    // A null text prints as empty. The code is shown as eight hex digits, so 5 appears as
    // 0x00000005.
    message.Format("%s (0x%08x)\n%s", text != nullptr ? text : "", code,
                   static_cast<LPCSTR>(FormatSystemError(code)));
    AfxMessageBox(message, MB_ICONERROR);
}

void ReportErrorId(UINT stringId, DWORD code) {
    ReportError(LoadCommonString(stringId), code);
}

// The last error is read as an argument, before LoadCommonString runs and could change it.
void ReportLastError(UINT stringId) {
    ReportErrorId(stringId, GetLastError());
}

void ReportLastErrorText(LPCSTR text) {
    ReportError(text, GetLastError());
}
