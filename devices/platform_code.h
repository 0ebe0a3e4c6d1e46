#pragma once
// The tools' platform code: the kind of Windows that decides how port devices are made, opened
// and switched. Each library determines it once when it starts and keeps it; the operations
// here are told it.

#include "platform/win32/version.h"

namespace vspdevices {

enum class PlatformCode : LONG {
    WindowsNT4 = 0,
    Windows2000 = 1,
    Windows95 = 2,
    Windows98Me = 3,
    Unsupported = 4,
};

// The code of a system version: NT 4.0, NT 5 or later, 95 (4.0), 98 and Me (above 4.0);
// anything older is unsupported.
PlatformCode PlatformCodeOf(const OSVERSIONINFOA& version);

bool IsWindows9x(PlatformCode platform);

} // namespace vspdevices
