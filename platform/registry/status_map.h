#pragma once
// The kernel's and the user API's codes for the registry's results.

#include "platform/kernel/status.h"
#include "platform/registry/registry.h"

namespace vsp {

NTSTATUS ToNtStatus(RegistryStatus status);
// Win32 error codes (LONG, as the Reg* calls return them).
LONG ToWin32Error(RegistryStatus status);

} // namespace vsp
