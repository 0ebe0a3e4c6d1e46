// Deferred procedure calls: the routines drivers call. The queue and its thread are
// vsp::DpcQueue (scheduler.h).

#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/scheduler.h"

namespace {
// Initialising leaves the list entry pointing at itself and Inserted at zero, the state of a DPC
// outside the queue. The system arguments stay null until KeInsertQueueDpc hands its own to the
// queue.
constexpr UCHAR kDpcObjectType = 0x13;
constexpr UCHAR kMediumImportance = 1;
} // namespace

void KeInitializeDpc(KDPC* dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
    dpc->Type = kDpcObjectType;
    dpc->Importance = kMediumImportance;
    dpc->Number = 0;
    InitializeListHead(&dpc->DpcListEntry);
    dpc->DeferredRoutine = routine;
    dpc->DeferredContext = context;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->Inserted = 0;
}

BOOLEAN KeInsertQueueDpc(KDPC* dpc, PVOID systemArgument1, PVOID systemArgument2) {
    // A null routine is caught in the thread that queues the DPC, before the queue ever holds it.
    VSP_KERNEL_ASSERT(dpc->DeferredRoutine != nullptr,
                      "KeInsertQueueDpc of a DPC without a routine");
    return vsp::Kernel::Get().Dpcs().Insert(dpc, systemArgument1, systemArgument2);
}

BOOLEAN KeRemoveQueueDpc(KDPC* dpc) {
    return vsp::Kernel::Get().Dpcs().Remove(dpc);
}

void KeFlushQueuedDpcs() {
    vsp::Kernel::Get().Dpcs().Flush();
}
