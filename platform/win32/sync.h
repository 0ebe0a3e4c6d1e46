#pragma once
// User-mode events and waits over the kernel's dispatcher objects. Event handles are object
// manager handles (closed with CloseHandle); a named event lives in \BaseNamedObjects and a
// second CreateEvent of the name opens it (the last error is then ERROR_ALREADY_EXISTS).
// Waits accept event, file and thread handles and run on the machine clock.

#include "platform/kernel/dispatcher.h"
#include "platform/win32/types.h"

constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Suspends the calling thread for a time on the machine clock (INFINITE waits for ever; 0 only
// gives up the rest of the time slice).
void Sleep(DWORD milliseconds);

namespace vsp {

// The dispatcher object a handle stands for, referenced for the caller (release it with
// ObDereferenceObject through `object`), or null when the handle is not waitable.
PVOID ReferenceWaitableObject(HANDLE handle, PVOID* object);
// The KEVENT of an event handle, referenced likewise; null when it is not an event.
KEVENT* ReferenceEvent(HANDLE handle);

} // namespace vsp
