// CDriver::DispatchIrp: the one dispatch routine of every major function. It finds the framework
// object in the device extension and calls the hook of the request. Power and Plug and Play
// requests to a function device run under its remove lock.
#include "framework/driver.h"
#include "framework/function_device.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {

using DeviceHook = NTSTATUS (CDevice::*)(IRP* irp);
using PnPHook = NTSTATUS (CPnPDevice::*)(IRP* irp);

// The hook of a major function other than power and Plug and Play.
DeviceHook HookOfMajor(UCHAR major) {
    switch (major) {
    case IRP_MJ_CREATE:
        return &CDevice::OnMjCreate;
    case IRP_MJ_CLOSE:
        return &CDevice::OnMjClose;
    case IRP_MJ_READ:
        return &CDevice::OnMjRead;
    case IRP_MJ_WRITE:
        return &CDevice::OnMjWrite;
    case IRP_MJ_FLUSH_BUFFERS:
        return &CDevice::OnMjFlushBuffers;
    case IRP_MJ_DEVICE_CONTROL:
        return &CDevice::OnMjDeviceControl;
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        return &CDevice::OnMjInternalDeviceControl;
    case IRP_MJ_SHUTDOWN:
        return &CDevice::OnMjShutDown;
    case IRP_MJ_CLEANUP:
        return &CDevice::OnMjCleanup;
    default:
        return &CDevice::OnMjOther;
    }
}

PnPHook HookOfPnPMinor(UCHAR minor) {
    switch (minor) {
    case IRP_MN_START_DEVICE:
        return &CPnPDevice::OnPnPStartDevice;
    case IRP_MN_QUERY_REMOVE_DEVICE:
        return &CPnPDevice::OnPnPQueryRemoveDevice;
    case IRP_MN_REMOVE_DEVICE:
        return &CPnPDevice::OnPnPRemoveDevice;
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        return &CPnPDevice::OnPnPCancelRemoveDevice;
    case IRP_MN_STOP_DEVICE:
        return &CPnPDevice::OnPnPStopDevice;
    case IRP_MN_QUERY_STOP_DEVICE:
        return &CPnPDevice::OnPnPQueryStopDevice;
    case IRP_MN_CANCEL_STOP_DEVICE:
        return &CPnPDevice::OnPnPCancelStopDevice;
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        return &CPnPDevice::OnPnPQueryDeviceRelations;
    case IRP_MN_QUERY_CAPABILITIES:
        return &CPnPDevice::OnPnPQueryCapabilities;
    case IRP_MN_QUERY_DEVICE_TEXT:
        return &CPnPDevice::OnPnPQueryDeviceText;
    case IRP_MN_QUERY_ID:
        return &CPnPDevice::OnPnPQueryID;
    case IRP_MN_DEVICE_USAGE_NOTIFICATION:
        return &CPnPDevice::OnPnPDeviceUsageNotification;
    case IRP_MN_SURPRISE_REMOVAL:
        return &CPnPDevice::OnPnPSurpriseRemoval;
    default:
        return &CPnPDevice::OnPnPOther;
    }
}

} // namespace

NTSTATUS CDriver::DispatchIrp(DEVICE_OBJECT* deviceObject, IRP* irp) {
    CDevice* device = CDevice::FromDeviceObject(deviceObject);
    const IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    UCHAR major = stack->MajorFunction;
    UCHAR minor = stack->MinorFunction;
    if (major != IRP_MJ_POWER && major != IRP_MJ_PNP)
        return (device->*HookOfMajor(major))(irp);

    auto* pnpDevice =
        static_cast<CPnPDevice*>(RuxenDynamicDownCast(&CPnPDevice::s_rtcCPnPDevice, device));
    if (pnpDevice == nullptr)
        return device->OnMjOther(irp);
    PnPHook hook = major == IRP_MJ_POWER ? &CPnPDevice::OnMjPower : HookOfPnPMinor(minor);

    auto* functionDevice = static_cast<CPnPFunctionDevice*>(
        RuxenDynamicDownCast(&CPnPFunctionDevice::s_rtcCPnPFunctionDevice, device));
    if (functionDevice == nullptr)
        return (pnpDevice->*hook)(irp);
    CRemoveLockGuard removeLock(*functionDevice);
    if (!NT_SUCCESS(removeLock.Status()))
        return CDevice::CompleteRequest(irp, removeLock.Status(), 0);
    // The remove hook gives this acquisition back itself while the lock drains, and the device
    // is gone when it returns.
    if (major == IRP_MJ_PNP && minor == IRP_MN_REMOVE_DEVICE)
        removeLock.HandOver();
    return (pnpDevice->*hook)(irp);
}

RUXEN_END_NAMESPACE
