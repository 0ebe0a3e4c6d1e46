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

namespace vsp {

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

} // namespace vsp
