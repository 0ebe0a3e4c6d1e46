/*
 * Closes, sets and resets a Win32 event's ring-0 handle through VWIN32; set and reset are queued
 * with Call_VM_Event to run later in the system VM.
 */
#include "driver9x/binding/win32_event.h"

#include "platform/vmm/vwin32.h"

namespace {

// The event handle arrives back as the callback's reference data; the VM handle argument goes
// unused.
void SetInSysVm(VMHANDLE, void* event) {
    _VWIN32_SetWin32Event(reinterpret_cast<VMMHANDLE>(event));
}

void ResetInSysVm(VMHANDLE, void* event) {
    _VWIN32_ResetWin32Event(reinterpret_cast<VMMHANDLE>(event));
}

} // namespace

void CloseWin32EventHandle(VMMHANDLE event) {
    _VWIN32_CloseVxDHandle(event);
}

void SetWin32EventInSysVm(VMMHANDLE event) {
    Call_VM_Event(Get_Sys_VM_Handle(), reinterpret_cast<void*>(event), &SetInSysVm);
}

void ResetWin32EventInSysVm(VMMHANDLE event) {
    Call_VM_Event(Get_Sys_VM_Handle(), reinterpret_cast<void*>(event), &ResetInSysVm);
}
