// CDevice: the default hooks, completing requests and passing them to the device below.
#include "framework/device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

NTSTATUS CDevice::CompleteRequest(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    // Information is set before the status and the completion, since the request must not be
    // touched after IoCompleteRequest.
    irp->IoStatus.Information = information;
    return CompleteRequest(irp, status);
}

NTSTATUS CDevice::CompleteRequest(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS CDevice::DefaultHandler(IRP* irp, NTSTATUS status, ULONG_PTR information) {
    // When attached, status and information are ignored and the lower driver's result is returned.
    if (IsAttached())
        return PassIrpDown(irp, PASS_IRP_DOWN_SKIP);
    return CompleteRequest(irp, status, information);
}

NTSTATUS CDevice::DefaultHandler(IRP* irp, NTSTATUS status) {
    if (IsAttached())
        return PassIrpDown(irp, PASS_IRP_DOWN_SKIP);
    return CompleteRequest(irp, status);
}

NTSTATUS CDevice::OnCompleteIrp(IRP* irp) {
    // The default keeps the lower driver's status, so completion carries on to the drivers above.
    return irp->IoStatus.Status;
}

NTSTATUS CDevice::PassIrpDown(IRP* irp, PASS_IRP_DOWN_FLAGS mode) {
    if (mode != PASS_IRP_DOWN_SKIP && mode != PASS_IRP_DOWN_WAIT && mode != PASS_IRP_DOWN_COMPLETE)
        return STATUS_SUCCESS; // nothing sent; the request stays with the caller
    DEVICE_OBJECT* lower = m_lowerDeviceObject;
    if (lower == nullptr) {
        // Nobody below to hand the request to: it ends here.
        if (mode == PASS_IRP_DOWN_WAIT) {
            irp->IoStatus.Status = STATUS_NO_SUCH_DEVICE;
            return STATUS_NO_SUCH_DEVICE;
        }
        return CompleteRequest(irp, STATUS_NO_SUCH_DEVICE);
    }
    switch (mode) {
    case PASS_IRP_DOWN_SKIP:
        // SKIP hands this device's stack location to the lower driver, so no completion routine of
        // this device runs.
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(lower, irp);
    case PASS_IRP_DOWN_WAIT:
        // Copying rather than skipping leaves a location in which CallDriverAndWait sets its
        // completion routine.
        IoCopyCurrentIrpStackLocationToNext(irp);
        return CallDriverAndWait(lower, irp);
    case PASS_IRP_DOWN_COMPLETE:
        IoCopyCurrentIrpStackLocationToNext(irp);
        // The routine runs on success, error and cancel alike. Whatever OnCompleteIrp returns goes
        // back to the I/O manager, so an override returning STATUS_MORE_PROCESSING_REQUIRED stops
        // the completion and keeps the request.
        IoSetCompletionRoutine(irp, &CDevice::CompletionRoutineCallOnCompleteIrp, this, TRUE, TRUE,
                               TRUE);
        return IoCallDriver(lower, irp);
    }
    return STATUS_SUCCESS;
}

NTSTATUS CDevice::CompletionRoutineSetEvent(DEVICE_OBJECT*, IRP* irp, void* event) {
    // Carries the pending mark up to this stack location, as the I/O manager requires when a lower
    // driver returned STATUS_PENDING.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
    // Stops completion so that the request goes back to the thread waiting in CallDriverAndWait.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS CDevice::CompletionRoutineCallOnCompleteIrp(DEVICE_OBJECT*, IRP* irp, void* object) {
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    return static_cast<CDevice*>(object)->OnCompleteIrp(irp);
}

NTSTATUS CDevice::CallDriverAndWait(DEVICE_OBJECT* target, IRP* irp) {
    // The event can live on this thread's stack because the wait below does not return until the
    // completion routine has set it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &CDevice::CompletionRoutineSetEvent, &done, TRUE, TRUE, TRUE);
    // The immediate result is ignored: whether or not the call is pending, the final status is
    // read after the event is set.
    IoCallDriver(target, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

CRequestQueue* CDevice::FindRequestQueue(IRP*) {
    return nullptr;
}

NTSTATUS CDevice::OnMjCreate(IRP* irp) {
    // Counted before the request is completed or passed down; OnMjClose takes the count back.
    IncrementHandleCount();
    return DefaultHandler(irp, STATUS_SUCCESS, 0);
}

NTSTATUS CDevice::OnMjClose(IRP* irp) {
    DecrementHandleCount();
    return DefaultHandler(irp, STATUS_SUCCESS, 0);
}

NTSTATUS CDevice::OnMjCleanup(IRP* irp) {
    // This hook and those below fail with STATUS_INVALID_DEVICE_REQUEST when the device is not
    // attached, and pass the request down unchanged when it is.
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjRead(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjWrite(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjDeviceControl(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjInternalDeviceControl(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjFlushBuffers(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjShutDown(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS CDevice::OnMjOther(IRP* irp) {
    return DefaultHandler(irp, STATUS_INVALID_DEVICE_REQUEST);
}

RUXEN_END_NAMESPACE
