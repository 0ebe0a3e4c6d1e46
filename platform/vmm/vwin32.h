#pragma once
// VWIN32: ring-0 threads, and the ring-0 handles of Win32 events that programs pass to
// virtual devices (a program converts its event with OpenVxDHandle; a device sets, resets and
// closes it through these services). A ring-0 thread is a system thread of the kernel model; it
// ends when its function returns.
//
// Concurrency: the event table has its own lock, held only for table work; setting an event
// runs outside it with a reference of its own.

#include "platform/vmm/vmm_services.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using Ring0ThreadFunction = void (*)(void* referenceData);

// The thread's handle, or 0 when it cannot be made. The stack size is the machine's own.
VMMHANDLE _VWIN32_CreateRing0Thread(ULONG stackSize, void* referenceData,
                                    Ring0ThreadFunction function);
// FALSE for a handle VWIN32 does not know.
BOOLEAN _VWIN32_SetWin32Event(VMMHANDLE event);
BOOLEAN _VWIN32_ResetWin32Event(VMMHANDLE event);
BOOLEAN _VWIN32_CloseVxDHandle(VMMHANDLE event);

namespace vsp::vmm {

class Vwin32 {
public:
    Vwin32() = default;
    ~Vwin32();
    Vwin32(const Vwin32&) = delete;
    Vwin32& operator=(const Vwin32&) = delete;

    // A ring-0 handle for a kernel event object (the Win32 event's), which it references.
    VMMHANDLE OpenEventHandle(void* eventObject);
    // The event behind a handle, referenced for the caller; null for an unknown handle.
    void* ReferenceEvent(VMMHANDLE handle);
    bool CloseEventHandle(VMMHANDLE handle);
    // Closes what programs' devices left open; their count to `problems`.
    void Stop(std::vector<std::string>& problems);

    // Ring-0 threads whose function has not returned yet. A device signals its thread's end
    // from inside the thread, which then still runs the device's code for a moment: the
    // loader waits for every such thread before it unmaps a device.
    void Ring0ThreadStarted();
    void Ring0ThreadEnded();
    void WaitForRing0Threads();
    // How many ring-0 threads were made since the machine booted (a program watching what
    // its devices do may count them).
    unsigned Ring0ThreadsMade();

private:
    std::mutex m_lock; // guards the table
    std::map<VMMHANDLE, void*> m_events;
    VMMHANDLE m_next = 0x1000;
    std::condition_variable m_threadEnded; // with m_lock
    unsigned m_ring0Threads = 0;           // guarded by m_lock
    unsigned m_ring0ThreadsMade = 0;       // guarded by m_lock
};

} // namespace vsp::vmm
