#pragma once
// Holds a critical section for the life of a scope.

#include "platform/win32/critical_section.h"

class CDSLock {
public:
    explicit CDSLock(CRITICAL_SECTION& section) : m_section(section) {
        EnterCriticalSection(&m_section);
    }
    ~CDSLock() { LeaveCriticalSection(&m_section); }
    CDSLock(const CDSLock&) = delete;
    CDSLock& operator=(const CDSLock&) = delete;

private:
    CRITICAL_SECTION& m_section;
};
