/*
 * Maps a system version to the tools' platform code. On the NT platform only the major version
 * decides: 4 gives NT4, above 4 gives Windows2000, anything lower is unsupported. Otherwise 4.0 is
 * Windows95, and any later 4.x or higher major is Windows98Me. IsWindows9x groups the two non-NT
 * codes.
 */
#include "devices/platform_code.h"

namespace vspdevices {

PlatformCode PlatformCodeOf(const OSVERSIONINFOA& version) {
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (version.dwMajorVersion == 4)
            return PlatformCode::WindowsNT4;
        return version.dwMajorVersion > 4 ? PlatformCode::Windows2000 : PlatformCode::Unsupported;
    }
    if (version.dwMajorVersion == 4 && version.dwMinorVersion == 0)
        return PlatformCode::Windows95;
    // A minor above 0 on major 4 marks 98 or Me, so 4.10 gives Windows98Me.
    if (version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion > 0))
        return PlatformCode::Windows98Me;
    return PlatformCode::Unsupported;
}

bool IsWindows9x(PlatformCode platform) {
    return platform == PlatformCode::Windows95 || platform == PlatformCode::Windows98Me;
}

} // namespace vspdevices
