/*
 * Builds a std::recursive_mutex in place inside each CRITICAL_SECTION's Lock bytes; Enter and
 * Leave lock and unlock it, and Delete runs its destructor without freeing the storage.
 */
#include "platform/win32/critical_section.h"

#include <new>

namespace {

std::recursive_mutex& LockOf(LPCRITICAL_SECTION section) {
    return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->Lock));
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    new (section->Lock) std::recursive_mutex();
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).~recursive_mutex();
}
