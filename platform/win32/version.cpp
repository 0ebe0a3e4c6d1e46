/*
 * Answers GetVersionExA, GetWindowsDirectoryA and GetSystemDirectoryA for the kind of system the
 * kernel was booted as. VersionOf turns the kernel's PlatformKind into version numbers, a platform
 * ID and a service-pack string. GetSystemDirectoryA uses the platform ID to pick the NT or the 9x
 * system folder. CopyFolder applies the Win32 buffer-length rules to both folder calls.
 */
#include "platform/win32/version.h"

#include "platform/kernel/kernel.h"
#include "platform/win32/call_faults.h"
#include "platform/win32/last_error.h"

#include <cstring>

namespace {

// The size of the extended version structure. It is accepted as a size, but only the 148 bytes of
// OSVERSIONINFOA are written.
constexpr DWORD kExtendedInfoSize = 156;
constexpr char kWindowsDirectory[] = "C:\\WINDOWS";
constexpr char kSystemDirectoryNt[] = "C:\\WINDOWS\\SYSTEM32";
constexpr char kSystemDirectory9x[] = "C:\\WINDOWS\\SYSTEM";

struct VersionOfKind {
    DWORD major;
    DWORD minor;
    DWORD build;
    DWORD platformId;
    const char* servicePack;
};

VersionOfKind VersionOf(vsp::PlatformKind kind) {
    switch (kind) {
    case vsp::PlatformKind::WindowsNT4:
        return {4, 0, 1381, VER_PLATFORM_WIN32_NT, "Service Pack 6"};
    case vsp::PlatformKind::Windows2000:
        return {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2"};
    case vsp::PlatformKind::Windows95:
        // The 9x build number holds major and minor in its high word: 0x04000000 | 950 reads as
        // 4.0 above and 950 below.
        return {4, 0, 0x04000000 | 950, VER_PLATFORM_WIN32_WINDOWS, ""};
    case vsp::PlatformKind::Windows98Me:
        // The high word 0x040A is version 4.10, and the low word is build 1998.
        return {4, 10, 0x040A0000 | 1998, VER_PLATFORM_WIN32_WINDOWS, ""};
    case vsp::PlatformKind::WindowsNT351:
        return {3, 51, 1057, VER_PLATFORM_WIN32_NT, "Service Pack 5"};
    }
    // Reached only for a kind with no case above: 5.1.2600 on NT with no service pack.
    return {5, 1, 2600, VER_PLATFORM_WIN32_NT, ""};
}

// A folder's name into the caller's buffer: its length, or the size needed with the NUL.
UINT CopyFolder(const char* folder, LPSTR buffer, UINT size) {
    UINT length = static_cast<UINT>(std::strlen(folder));
    // The size returned when the buffer is too small counts the NUL. For "C:\WINDOWS" (10
    // characters), size 10 returns 11 and copies nothing; size 11 copies all 11 bytes and returns
    // 10.
    if (buffer == nullptr || size < length + 1)
        return length + 1;
    std::memcpy(buffer, folder, length + 1);
    return length;
}

} // namespace

BOOL GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    // Both sizes are checked before the fault hook runs, so a wrong size fails with
    // ERROR_INSUFFICIENT_BUFFER even when a fault is due.
    if (size != sizeof(OSVERSIONINFOA) && size != kExtendedInfoSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // When CallFailureDue reports a failure due for this call, the call returns FALSE before it
    // writes any field.
    if (vsp::CallFailureDue("GetVersionExA"))
        return FALSE;
    VersionOfKind version = VersionOf(vsp::Kernel::Get().Platform());
    lpVersionInformation->dwMajorVersion = version.major;
    lpVersionInformation->dwMinorVersion = version.minor;
    lpVersionInformation->dwBuildNumber = version.build;
    lpVersionInformation->dwPlatformId = version.platformId;
    // The string is zeroed first and copied with room for one byte less, so it always ends in a
    // NUL, even when a service-pack string is empty.
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof(lpVersionInformation->szCSDVersion));
    std::strncpy(lpVersionInformation->szCSDVersion, version.servicePack,
                 sizeof(lpVersionInformation->szCSDVersion) - 1);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return CopyFolder(kWindowsDirectory, lpBuffer, uSize);
}

UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    // Decides by platform ID, not by kind: every NT kind gets SYSTEM32 and every 9x kind gets
    // SYSTEM.
    bool nt = VersionOf(vsp::Kernel::Get().Platform()).platformId == VER_PLATFORM_WIN32_NT;
    return CopyFolder(nt ? kSystemDirectoryNt : kSystemDirectory9x, lpBuffer, uSize);
}
