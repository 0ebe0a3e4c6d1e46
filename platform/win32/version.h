#pragma once
// The system's version as the machine was booted (MachineOptions::platform), and its folders.
//
// | kind          | version    | platform ID                | service pack     |
// | Windows NT 4  | 4.0.1381   | VER_PLATFORM_WIN32_NT      | "Service Pack 6" |
// | Windows 2000/XP | 5.1.2600 | VER_PLATFORM_WIN32_NT      | "Service Pack 2" |
// | Windows 95    | 4.0.950    | VER_PLATFORM_WIN32_WINDOWS | ""               |
// | Windows 98/Me | 4.10.1998  | VER_PLATFORM_WIN32_WINDOWS | ""               |
// | Windows NT 3.51 | 3.51.1057 | VER_PLATFORM_WIN32_NT     | "Service Pack 5" |
// On the 9x kinds the build number's high word holds the major and minor version, as there.

#include "platform/win32/types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr UINT MAX_PATH = 260;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// dwOSVersionInfoSize must be 148 (or 156, the extended form, of which the first 148 bytes
// are filled); else ERROR_INSUFFICIENT_BUFFER. Takes part in call_faults.h.
BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation);
// "C:\WINDOWS" (disk_file.h maps it to the machine's Windows folder). The length without the
// NUL, or the size needed with it when the buffer is too small.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);
// "C:\WINDOWS\SYSTEM32" on the NT kinds, "C:\WINDOWS\SYSTEM" on the 9x kinds; the lengths as
// GetWindowsDirectoryA answers them.
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
