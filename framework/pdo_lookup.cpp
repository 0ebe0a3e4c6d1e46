// GetPDOByFDO: asks the top of a device's stack for its target-device relation.
#include "framework/function_device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

DEVICE_OBJECT* GetPDOByFDO(DEVICE_OBJECT* device) {
    // The top of the stack is referenced here and dereferenced at the end on every path, including
    // a failed IRP allocation.
    DEVICE_OBJECT* top = IoGetAttachedDeviceReference(device);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock = {};
    IRP* irp =
        IoBuildSynchronousFsdRequest(IRP_MJ_PNP, top, nullptr, 0, nullptr, &done, &statusBlock);
    DEVICE_OBJECT* physicalDevice = nullptr;
    if (irp != nullptr) {
        IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
        stack->MinorFunction = IRP_MN_QUERY_DEVICE_RELATIONS;
        stack->Parameters.QueryDeviceRelations.Type = TargetDeviceRelation;
        // A Plug and Play request starts as STATUS_NOT_SUPPORTED, so a stack that ignores the
        // query leaves a failure rather than a false success.
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        NTSTATUS status = IoCallDriver(top, irp);
        // When the request pends, its outcome is read from statusBlock only after the event is
        // set.
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
            status = statusBlock.Status;
        }
        if (NT_SUCCESS(status)) {
            // On success, Information holds a pool block of relations that this caller frees.
            auto* relations = reinterpret_cast<DEVICE_RELATIONS*>(statusBlock.Information);
            // An answer without an object names nothing; its block still goes back.
            if (relations != nullptr) {
                if (relations->Count != 0)
                    physicalDevice = relations->Objects[0];
                ExFreePool(relations);
            }
        }
    }
    ObDereferenceObject(top);
    return physicalDevice;
}

RUXEN_END_NAMESPACE
