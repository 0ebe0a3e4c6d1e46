/*
 * Implements VWIN32's table of ring-0 event handles, its count of ring-0 threads and the C
 * services devices call. OpenEventHandle references a kernel event and maps a new handle to it.
 * Set and Reset take their own reference through ReferenceEvent, so they work on the event outside
 * the lock even if another thread closes the handle meanwhile. CloseEventHandle drops the table's
 * reference. Threads are counted up before PsCreateSystemThread and down after their function
 * returns, so WaitForRing0Threads blocks until no thread still runs device code.
 */
#include "platform/vmm/vwin32.h"

#include "platform/kernel/ntddk.h"
#include "platform/vmm/vmm.h"

namespace vsp::vmm {

// Stop with its report thrown away, so that references still held by the table are released.
Vwin32::~Vwin32() {
    std::vector<std::string> ignored;
    Stop(ignored);
}

VMMHANDLE Vwin32::OpenEventHandle(void* eventObject) {
    if (eventObject == nullptr)
        return 0;
    ObReferenceObject(eventObject);
    std::lock_guard guard(m_lock);
    // Each open takes the next number from the counter, which starts at 0x1000; closing a handle
    // does not give its number back.
    VMMHANDLE handle = m_next++;
    m_events.emplace(handle, eventObject);
    return handle;
}

void* Vwin32::ReferenceEvent(VMMHANDLE handle) {
    std::lock_guard guard(m_lock);
    auto found = m_events.find(handle);
    if (found == m_events.end())
        return nullptr;
    // The reference is taken while the lock is held, so a concurrent CloseEventHandle cannot drop
    // the last reference between the lookup and the caller's use.
    ObReferenceObject(found->second);
    return found->second;
}

bool Vwin32::CloseEventHandle(VMMHANDLE handle) {
    void* event = nullptr;
    {
        std::lock_guard guard(m_lock);
        auto found = m_events.find(handle);
        if (found == m_events.end())
            return false;
        event = found->second;
        m_events.erase(found);
    }
    // The table's reference is dropped after the lock is released, keeping the lock to table work
    // only.
    ObDereferenceObject(event);
    return true;
}

void Vwin32::Ring0ThreadStarted() {
    std::lock_guard guard(m_lock);
    // m_ring0Threads falls again when a thread ends; m_ring0ThreadsMade only grows.
    ++m_ring0Threads;
    ++m_ring0ThreadsMade;
}

unsigned Vwin32::Ring0ThreadsMade() {
    std::lock_guard guard(m_lock);
    return m_ring0ThreadsMade;
}

void Vwin32::Ring0ThreadEnded() {
    std::lock_guard guard(m_lock);
    --m_ring0Threads;
    // Every waiter wakes and checks the count again through its predicate.
    m_threadEnded.notify_all();
}

void Vwin32::WaitForRing0Threads() {
    std::unique_lock guard(m_lock);
    m_threadEnded.wait(guard, [this] { return m_ring0Threads == 0; });
}

void Vwin32::Stop(std::vector<std::string>& problems) {
    std::map<VMMHANDLE, void*> left;
    {
        std::lock_guard guard(m_lock);
        // Swapping empties the table under the lock; the dereferences below run outside it.
        left.swap(m_events);
    }
    if (!left.empty())
        problems.push_back("VWIN32: " + std::to_string(left.size()) +
                           " event handle(s) of devices not closed");
    for (auto& [handle, event] : left)
        ObDereferenceObject(event);
}

} // namespace vsp::vmm

namespace {

struct Ring0Start {
    Ring0ThreadFunction function;
    void* referenceData;
};

void RunRing0Thread(void* context) {
    // The thread owns the heap block from here. The creating side frees it only when creation
    // fails.
    Ring0Start start = *static_cast<Ring0Start*>(context);
    delete static_cast<Ring0Start*>(context);
    start.function(start.referenceData);
    vsp::vmm::Vmm::Get().Win32().Ring0ThreadEnded();
}

vsp::vmm::Vwin32& TheVwin32() {
    return vsp::vmm::Vmm::Get().Win32();
}

} // namespace

VMMHANDLE _VWIN32_CreateRing0Thread(ULONG, void* referenceData, Ring0ThreadFunction function) {
    // When the Vmm's TakeRing0ThreadFailure reports true, the call returns 0 without making a
    // thread.
    if (function == nullptr || vsp::vmm::Vmm::Get().TakeRing0ThreadFailure())
        return 0;
    auto* start = new Ring0Start{function, referenceData};
    HANDLE thread = nullptr;
    // Counted before the thread exists, so a function that returns at once cannot decrement the
    // count before it was incremented. A failed creation undoes the count below.
    TheVwin32().Ring0ThreadStarted();
    if (!NT_SUCCESS(PsCreateSystemThread(&thread, 0x1F03FF, nullptr, nullptr, nullptr,
                                         &RunRing0Thread, start))) {
        delete start;
        TheVwin32().Ring0ThreadEnded();
        return 0;
    }
    // The thread lives on by itself; its handle is only an identity for the caller.
    ZwClose(thread);
    return reinterpret_cast<VMMHANDLE>(thread);
}

BOOLEAN _VWIN32_SetWin32Event(VMMHANDLE handle) {
    void* event = TheVwin32().ReferenceEvent(handle);
    if (event == nullptr)
        return FALSE;
    // The event is set through the reference taken above, so it stays valid even if its handle is
    // closed at the same time.
    KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
    ObDereferenceObject(event);
    return TRUE;
}

BOOLEAN _VWIN32_ResetWin32Event(VMMHANDLE handle) {
    void* event = TheVwin32().ReferenceEvent(handle);
    if (event == nullptr)
        return FALSE;
    KeClearEvent(static_cast<KEVENT*>(event));
    ObDereferenceObject(event);
    return TRUE;
}

BOOLEAN _VWIN32_CloseVxDHandle(VMMHANDLE handle) {
    return TheVwin32().CloseEventHandle(handle) ? TRUE : FALSE;
}
