#pragma once
// Win32 error codes from NTSTATUS values, as the platform's run-time library maps them, and
// the helpers the Win32 layer uses to fail a call. The thread's last error itself lives in
// last_error.h.

#include "platform/kernel/status.h"
#include "platform/win32/last_error.h"

// The Win32 error for a status: e.g. STATUS_ACCESS_DENIED -> ERROR_ACCESS_DENIED (5),
// STATUS_OBJECT_NAME_NOT_FOUND -> ERROR_FILE_NOT_FOUND (2), STATUS_CANCELLED ->
// ERROR_OPERATION_ABORTED (995), STATUS_TIMEOUT -> WAIT_TIMEOUT (258). Customer-defined
// statuses (bit 29 set) come back unchanged; a status the table does not know gives
// ERROR_MR_MID_NOT_FOUND (317).
ULONG RtlNtStatusToDosError(NTSTATUS status);

constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

namespace vsp {

// Sets the last error for `status` and returns FALSE, for a call that failed with it.
BOOL FailWithStatus(NTSTATUS status);
// Sets `error` as the last error and returns FALSE.
BOOL FailWithError(DWORD error);

} // namespace vsp
