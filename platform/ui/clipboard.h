#pragma once
// The clipboard of the machine's desktop: one process-wide set of formats. SetClipboardData
// hands the block to the clipboard, which frees it when it is emptied or replaced.
//
// Thread safety: one mutex guards the clipboard; OpenClipboard is not exclusive between
// threads of the process beyond that.

#include "platform/ui/user_types.h"
#include "platform/win32/global_memory.h"

constexpr UINT CF_TEXT = 1;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
