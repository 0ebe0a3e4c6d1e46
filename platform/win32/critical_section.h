#pragma once
// Critical sections: the process's own locks, recursive as on the platform: the owning thread
// may enter again and leaves as often as it entered. A section is initialized before its first
// use and deleted after its last.

#include "platform/win32/types.h"

#include <mutex>

struct CRITICAL_SECTION {
    // The host lock, built by InitializeCriticalSection, destroyed by DeleteCriticalSection.
    alignas(std::recursive_mutex) unsigned char Lock[sizeof(std::recursive_mutex)];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
