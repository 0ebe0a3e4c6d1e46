#include "platform/win32/last_error.h"

namespace {
// Each thread has its own, as on the platform; no lock needed.
thread_local DWORD t_lastError = ERROR_SUCCESS;
} // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}
