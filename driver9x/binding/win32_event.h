#pragma once
// A Win32 program's event as a virtual device holds it: the ring-0 handle the program made with
// OpenVxDHandle. Setting it runs in the system virtual machine's event callback, never in the
// caller's context, so a caller in any context may set it.

#include "platform/vmm/vmm_services.h"

void CloseWin32EventHandle(VMMHANDLE event);
void SetWin32EventInSysVm(VMMHANDLE event);
void ResetWin32EventInSysVm(VMMHANDLE event);
