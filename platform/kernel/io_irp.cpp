// IRPs: allocation with their stack locations, sending down a stack, and the power calls.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"

namespace vsp::io {

namespace {

NTSTATUS SignalCaller(DEVICE_OBJECT* device, IRP* irp, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace

NTSTATUS CallDriverAndWait(DEVICE_OBJECT* device, IRP* irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalCaller, &done, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(device, irp);
    // The completion routine runs whether or not the call pended, so the event is the one
    // sign of completion; the status the call returned is the IRP's status either way.
    (void)status;
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

} // namespace vsp::io

using namespace vsp;
using namespace vsp::io;

namespace {
constexpr CSHORT kIrpType = 6; // IO_TYPE_IRP
}

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota) {
    if (stackSize < 1)
        return nullptr;
    USHORT size = IoSizeOfIrp(stackSize);
    // IoInitializeIrp clears the whole packet, so the block needs no fresh-pool pattern first.
    auto* irp = static_cast<IRP*>(
        Kernel::Get().GetPool().AllocateUnfilled(NonPagedPool, size, kIrpTag));
    if (irp == nullptr)
        return nullptr;
    IoInitializeIrp(irp, size, stackSize);
    return irp;
}

void IoInitializeIrp(IRP* irp, USHORT packetSize, CCHAR stackSize) {
    RtlZeroMemory(irp, packetSize);
    irp->Type = kIrpType;
    irp->Size = packetSize;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    InitializeListHead(&irp->ThreadListEntry);
    irp->Tail.Overlay.CurrentStackLocation =
        reinterpret_cast<IO_STACK_LOCATION*>(irp + 1) + stackSize;
}

void IoReuseIrp(IRP* irp, NTSTATUS status) {
    VSP_KERNEL_ASSERT(__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST) == nullptr,
                      "IoReuseIrp of an IRP with a cancel routine");
    CCHAR stackSize = irp->StackCount;
    USHORT size = irp->Size;
    IoInitializeIrp(irp, size, stackSize);
    irp->IoStatus.Status = status;
}

void IoFreeIrp(IRP* irp) {
    VSP_KERNEL_ASSERT(irp != nullptr && irp->Type == kIrpType, "IoFreeIrp of something not an IRP");
    ForgetBuiltRequest(irp);
    irp->Type = 0;
    ExFreePoolWithTag(irp, kIrpTag);
}

NTSTATUS IofCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    VSP_KERNEL_ASSERT(device != nullptr && irp != nullptr, "IoCallDriver without a device or IRP");
    VSP_KERNEL_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL, "IoCallDriver above DISPATCH_LEVEL");
    irp->CurrentLocation--;
    VSP_KERNEL_ASSERT(irp->CurrentLocation > 0,
                      "IoCallDriver: no more IRP stack locations (NO_MORE_IRP_STACK_LOCATIONS)");
    irp->Tail.Overlay.CurrentStackLocation--;
    IO_STACK_LOCATION* stack = irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    DRIVER_OBJECT* driver = device->DriverObject;
    PDRIVER_DISPATCH dispatch = stack->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION
                                    ? driver->MajorFunction[stack->MajorFunction]
                                    : InvalidDeviceRequest;
    return dispatch(device, irp);
}

void PoStartNextPowerIrp(IRP* irp) {
    // Power requests are not serialised by the model; a driver's call has nothing to release.
}

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
    return IofCallDriver(device, irp);
}
