#pragma once
// The kernel's codes for the registry's results.

#include "platform/kernel/status.h"
#include "platform/registry/registry.h"

namespace vsp {

NTSTATUS ToNtStatus(RegistryStatus status);

} // namespace vsp
