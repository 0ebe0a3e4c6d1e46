// Time-outs, the system time, events of the system VM, the heap and application time: thin
// services over the VMM's event thread, the machine clock and the pool.

#include "platform/vmm/vmm_services.h"

#include "platform/base/time_units.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/vmm/event_thread.h"
#include "platform/vmm/vmm.h"

#include <cstring>

namespace {

constexpr ULONG kHeapTag = MakePoolTag('H', 'e', 'a', 'p');
// The system VM's handle: any non-zero value; there is one VM.
constexpr VMHANDLE kSystemVm = 0x5359534D;

// Looks up the machine's singleton on every call and returns its event thread, where time-outs, VM
// events and application-time events are all queued.
vsp::vmm::EventThread& Events() {
    return vsp::vmm::Vmm::Get().Events();
}

} // namespace

// A null callback returns 0 and schedules nothing. The delay is widened to 64 bits before it is
// scaled to clock units, so 250 ms becomes a due time of Now() + 250 *
// kHundredNanosecondsPerMillisecond. The lambda holds copies of the callback and the reference
// data.
VMMHANDLE Set_Global_Time_Out(ULONG milliseconds, void* referenceData, TimeOutCallback callback) {
    if (callback == nullptr)
        return 0;
    vsp::Clock& clock = vsp::vmm::Vmm::Get().GetKernel().GetClock();
    std::int64_t due = clock.Now() + std::int64_t{milliseconds} * kHundredNanosecondsPerMillisecond;
    return Events().Schedule(vsp::vmm::EventThread::Kind::TimeOut, due,
                             [callback, referenceData] { callback(referenceData); });
}

void Cancel_Time_Out(VMMHANDLE timeOut) {
    if (timeOut != 0)
        Events().Cancel(timeOut);
}

// Converts the clock's reading to whole milliseconds by integer division, then narrows it to
// ULONG.
ULONG Get_System_Time() {
    return static_cast<ULONG>(vsp::vmm::Vmm::Get().GetKernel().GetClock().Now() /
                              kHundredNanosecondsPerMillisecond);
}

ULONG Get_Last_Updated_System_Time() {
    return Get_System_Time();
}

VMHANDLE Get_Sys_VM_Handle() {
    return kSystemVm;
}

// Only the handle from Get_Sys_VM_Handle is accepted; any other VM, like a null callback, gets 0.
// The event is queued with a due time of 0 rather than a clock reading.
VMMHANDLE Call_VM_Event(VMHANDLE vm, void* referenceData, VmEventCallback callback) {
    if (callback == nullptr || vm != kSystemVm)
        return 0;
    return Events().Schedule(vsp::vmm::EventThread::Kind::VmEvent, 0,
                             [vm, callback, referenceData] { callback(vm, referenceData); });
}

void* _HeapAllocate(ULONG bytes, ULONG flags) {
    // A request for 0 bytes asks the pool for 1 byte. The zeroing below still uses the caller's
    // count, so a zero-size block has nothing cleared.
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes == 0 ? 1 : bytes, kHeapTag);
    if (block != nullptr && (flags & HEAPZEROINIT) != 0)
        std::memset(block, 0, bytes);
    return block;
}

// The flags are ignored. A null block does nothing. The tag has to match the one _HeapAllocate
// used.
void _HeapFree(void* block, ULONG) {
    if (block != nullptr)
        ExFreePoolWithTag(block, kHeapTag);
}

VMMHANDLE _SHELL_CallAtAppyTime(AppyTimeCallback callback, void* referenceData, ULONG flags) {
    vsp::vmm::Vmm& vmm = vsp::vmm::Vmm::Get();
    // The null-callback test comes first, so TakeAppyTimeFailure is only consulted for a real
    // request. When it returns true, the call fails with 0.
    if (callback == nullptr || vmm.TakeAppyTimeFailure())
        return 0;
    return vmm.Events().Schedule(
        vsp::vmm::EventThread::Kind::AppyTime, 0,
        [callback, referenceData, flags] { callback(referenceData, flags); });
}

// A handle of 0, which the scheduling calls return on failure, is ignored.
void _SHELL_CancelAppyTimeEvent(VMMHANDLE event) {
    if (event != 0)
        Events().Cancel(event);
}
