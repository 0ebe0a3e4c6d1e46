// Cancellation: the one machine-wide cancel spin lock and IoCancelIrp.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/spin_lock_guard.h"

using namespace vsp;

void IoAcquireCancelSpinLock(KIRQL* irql) {
    KeAcquireSpinLock(Kernel::Get().Io().CancelSpinLock(), irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    KeReleaseSpinLock(Kernel::Get().Io().CancelSpinLock(), irql);
}

BOOLEAN IoCancelIrp(IRP* irp) {
    CancelSpinLockGuard lock;
    irp->Cancel = TRUE;
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr)
        return FALSE;
    // The routine runs with the cancel spin lock held and releases it with CancelIrql.
    irp->CancelIrql = lock.HandOver();
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    return TRUE;
}
