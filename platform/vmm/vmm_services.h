#pragma once
// The Windows 9x Virtual Machine Manager's services as ring-0 code calls them: mutexes,
// semaphores, global time-outs, the system time, events of the system virtual machine, the
// system heap, and the SHELL's application-time events. The machine's 9x half (vmm.h)
// provides them over the kernel model's clock, threads and pool.
//
// Contexts: time-out callbacks, VM events and application-time callbacks run one at a time on
// the VMM's event thread, in due order (event time); they may take mutexes and signal
// semaphores, as the port drivers' callbacks do. Semaphore and mutex waits block the calling
// host thread; they are never made at DISPATCH_LEVEL (a kernel assertion), so the transport's
// indications reach 9x code at PASSIVE_LEVEL (vtdi.h).
//
// Handles are the addresses of the VMM's own objects, as on the platform; a handle used after
// it was destroyed is a broken rule (a kernel assertion), not a status.

#include "platform/kernel/types.h"

#include <cstdint>

using VMMHANDLE = std::uintptr_t; // 0: none
using VMHANDLE = std::uintptr_t;

// Blocking flags of mutex and semaphore waits.
constexpr ULONG BLOCK_SVC_INTS = 0x01;
constexpr ULONG BLOCK_THREAD_IDLE = 0x10;

// _HeapAllocate flags.
constexpr ULONG HEAPZEROINIT = 0x00000001;

// Mutexes: the owner may enter again (each enter needs its leave).
VMMHANDLE _CreateMutex(LONG boost, ULONG flags);
void _DestroyMutex(VMMHANDLE mutex);
void _EnterMutex(VMMHANDLE mutex, ULONG flags);
void _LeaveMutex(VMMHANDLE mutex);

// Counting semaphores.
VMMHANDLE Create_Semaphore(LONG tokenCount);
void Destroy_Semaphore(VMMHANDLE semaphore);
void Wait_Semaphore(VMMHANDLE semaphore, ULONG flags);
void Signal_Semaphore(VMMHANDLE semaphore);
// Signals without letting a waiting thread run at once (the same for a host thread).
void Signal_Semaphore_No_Switch(VMMHANDLE semaphore);

// One-shot time-outs on the machine clock; the callback runs at event time. 0 when the
// time-out cannot be set. Once Cancel_Time_Out has returned the callback will not run, and a
// run of it that had begun on the event thread has ended (unless the caller is that run).
using TimeOutCallback = void (*)(void* referenceData);
VMMHANDLE Set_Global_Time_Out(ULONG milliseconds, void* referenceData, TimeOutCallback callback);
void Cancel_Time_Out(VMMHANDLE timeOut);
// Milliseconds since the machine booted; the second is the value at the last clock tick, which
// the machine keeps current (the same value here).
ULONG Get_System_Time();
ULONG Get_Last_Updated_System_Time();

// The system virtual machine and its events: the callback runs later on the event thread.
VMHANDLE Get_Sys_VM_Handle();
using VmEventCallback = void (*)(VMHANDLE vm, void* referenceData);
VMMHANDLE Call_VM_Event(VMHANDLE vm, void* referenceData, VmEventCallback callback);

// The system heap (pool tag "Heap"); null when the memory cannot be had.
void* _HeapAllocate(ULONG bytes, ULONG flags);
void _HeapFree(void* block, ULONG flags);

// Application time: the callback runs on the event thread once the system VM can run
// application code (at once after boot, unless the machine holds it back). 0 when the event
// cannot be scheduled. Cancelling an event that has run or was cancelled does nothing.
using AppyTimeCallback = void (*)(void* referenceData, ULONG flags);
VMMHANDLE _SHELL_CallAtAppyTime(AppyTimeCallback callback, void* referenceData, ULONG flags);
void _SHELL_CancelAppyTimeEvent(VMMHANDLE event);
