#pragma once
// User-mode threads. CreateThread starts a real thread; its handle (an object-manager handle,
// closed with CloseHandle) is signalled when the start routine has returned, so
// WaitForSingleObject waits for the thread, and GetExitCodeThread reads what the routine
// returned (STILL_ACTIVE while it runs). A thread runs on when its handle is closed. A thread
// must end before the machine shuts down: it uses the machine's objects to its last step.

#include "platform/kernel/dispatcher.h"
#include "platform/win32/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

constexpr DWORD STILL_ACTIVE = 259;

// stackSize 0 gives the host's default stack; creation flags other than 0 are refused
// (ERROR_INVALID_PARAMETER). *threadId, when asked for, is a number no other thread of the
// process has.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

namespace vsp {

// The event a thread object of this layer signals when its thread ends; null for any other
// object (the waits of sync.cpp use it).
KEVENT* ThreadEndEvent(PVOID object);

} // namespace vsp
