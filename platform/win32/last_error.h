#pragma once
// The calling thread's last error, as the Win32 calls set it.

#include "platform/win32/types.h"

DWORD GetLastError();
void SetLastError(DWORD error);
