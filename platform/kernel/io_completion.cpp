// Completing an IRP: the stack locations are walked from the current one up to the first
// driver's; each completion routine runs when its invoke flags match the outcome, and
// STATUS_MORE_PROCESSING_REQUIRED stops the walk. Where no routine runs, a pending return
// is carried up to the next location, as the platform does. An IRP that reaches the top is
// handed to the I/O manager's final processing when the I/O manager built it.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/irql.h"

void IofCompleteRequest(IRP* irp, KPRIORITY boost) {
    VSP_KERNEL_ASSERT(irp != nullptr && irp->Type == 6,
                      "IoCompleteRequest of something not an IRP");
    VSP_KERNEL_ASSERT(
        irp->CurrentLocation <= irp->StackCount + 1,
        "IoCompleteRequest of an IRP completed already (MULTIPLE_IRP_COMPLETE_REQUESTS)");
    VSP_KERNEL_ASSERT(irp->IoStatus.Status != STATUS_PENDING,
                      "IoCompleteRequest with STATUS_PENDING");
    // A cancel on another thread may exchange the routine (for none) meanwhile: read as it
    // writes, atomically.
    VSP_KERNEL_ASSERT(__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST) == nullptr,
                      "IoCompleteRequest of an IRP that still has a cancel routine");
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL,
                      "IoCompleteRequest above DISPATCH_LEVEL");

    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION* stack = irp->Tail.Overlay.CurrentStackLocation;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        UCHAR control = stack->Control;
        irp->PendingReturned = (control & SL_PENDING_RETURNED) != 0;
        stack->Control = 0;
        stack->CompletionRoutine = nullptr;
        stack->Context = nullptr;
        // Move up to the location of the driver that set the routine.
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;

        NTSTATUS status = irp->IoStatus.Status;
        bool invoke =
            routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS) != 0) ||
                                   (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR) != 0) ||
                                   (irp->Cancel && (control & SL_INVOKE_ON_CANCEL) != 0));
        bool atTop = irp->CurrentLocation > irp->StackCount;
        if (invoke) {
            DEVICE_OBJECT* device =
                atTop ? nullptr : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
            if (routine(device, irp, context) == STATUS_MORE_PROCESSING_REQUIRED)
                return;
        } else if (irp->PendingReturned && !atTop) {
            IoMarkIrpPending(irp);
        }
    }
    vsp::io::CompleteBuiltRequest(irp);
}
