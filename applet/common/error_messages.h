#pragma once
// Failed system calls reported with the system's own text: "<text> (0x<code>)\n<system text>"
// in a system message box with the error icon.

#include "platform/ui/afxwin.h"

// The system's text of an error code (with its trailing line break); empty when it has none.
CString FormatSystemError(DWORD code);
void ReportError(LPCSTR text, DWORD code);
void ReportErrorId(UINT stringId, DWORD code);
void ReportLastError(UINT stringId);
void ReportLastErrorText(LPCSTR text);
