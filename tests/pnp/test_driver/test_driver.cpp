// The PnP test driver: a function driver on the raw kernel API. Each device node gets a device
// \Device\VspTest<n> with the DOS name VspTest<n> while started, the COM-port interface
// registered and enabled while started, and "Started" = 1 in its device key. Opens hold a
// remove lock, so a remove request waits until every handle is closed. Everything it
// allocates carries the tag "VTst" and is gone after unload.

#include "tests/pnp/test_driver/test_driver.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/ntddk.h"

#include <cstdio>

namespace {

// Every pool allocation and every free in this file passes this tag.
constexpr ULONG kTag = MakePoolTag('V', 'T', 's', 't');
// AddDevice tries the names VspTest0 through VspTest63. A device arriving when all 64 are taken
// gets STATUS_OBJECT_NAME_COLLISION.
constexpr int kMaximumDevices = 64;

// The names of one device, kept in their own pool block. dosName and deviceNameBuffer hold the
// text, and link and deviceName are counted strings over them, so the block must stay allocated
// until Stop has deleted the link.
struct DeviceContext {
    WCHAR dosName[48];
    UNICODE_STRING link; // the DOS name while it exists
    UNICODE_STRING deviceName;
    WCHAR deviceNameBuffer[48];
};

// The device extension. `holds` counts the remove lock's own reference plus open handles;
// `removing` is set once by the remove handler before it gives up its reference.
struct Extension {
    DEVICE_OBJECT* self;
    // The device below this one, from IoAttachDeviceToDeviceStack; every IRP passed down goes to
    // it.
    DEVICE_OBJECT* lower;
    DEVICE_OBJECT* pdo;
    // Allocated by IoRegisterDeviceInterface and freed with RtlFreeUnicodeString on remove or on a
    // failed AddDevice.
    UNICODE_STRING interfaceLink;
    volatile LONG holds;
    volatile LONG removing;
    // A notification event set by Release when holds reaches zero; the remove handler waits on it.
    KEVENT drained;
    // True only between a complete Start and the next Stop, so Stop never undoes anything twice.
    bool started;
    DeviceContext* context;
};

// Allocated at entry and freed at unload, so that a missed unload shows as a leaked tag. An
// unload while a close routine is still running keeps it too: the code that routine runs
// would be gone under it.
void* g_driverBlock = nullptr;
// Raised at the start of DispatchClose and lowered after the IRP is completed, so it also covers
// the lingering delay.
volatile LONG g_closesRunning = 0;

Extension* ExtensionOf(DEVICE_OBJECT* device) {
    return static_cast<Extension*>(device->DeviceExtension);
}

// Returns the status it completed with, for the dispatch routine to return. The IRP must not be
// touched after this call.
NTSTATUS Complete(IRP* irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The drop that reaches zero wakes the remove handler. Example: with two handles open, holds is 3;
// remove takes it to 2, and the second close takes it to 0 and sets drained.
void Release(Extension* extension) {
    if (InterlockedDecrement(&extension->holds) == 0)
        KeSetEvent(&extension->drained, IO_NO_INCREMENT, FALSE);
}

// STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the IRP returns to PassDownAndWait's
// caller, which completes it again with Complete.
NTSTATUS SignalDone(DEVICE_OBJECT*, IRP*, PVOID event) {
    KeSetEvent(static_cast<KEVENT*>(event), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Gives the lower driver a copy of this stack location and blocks until the lower drivers complete
// the IRP. Start needs this because it may act only after the devices below have started. Because
// it waits, it must run below DISPATCH_LEVEL.
NTSTATUS PassDownAndWait(Extension* extension, IRP* irp) {
    // The event can live on this stack because the wait below does not return until the completion
    // routine has set it.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The routine runs on success, on error and on cancel, so the wait always ends.
    IoSetCompletionRoutine(irp, SignalDone, &done, TRUE, TRUE, TRUE);
    IoCallDriver(extension->lower, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return irp->IoStatus.Status;
}

// No completion routine is set: the lower driver's status is returned, and this driver no longer
// owns the IRP.
NTSTATUS PassDown(Extension* extension, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(extension->lower, irp);
}

// Writes the DWORD Started = 1 into the device key. A key that fails to open is skipped and the
// write's status is not looked at, so Start succeeds either way.
void MarkStarted(Extension* extension) {
    HANDLE key = nullptr;
    if (!NT_SUCCESS(
            IoOpenDeviceRegistryKey(extension->pdo, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &key)))
        return;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Started");
    ULONG one = 1;
    ZwSetValueKey(key, &name, 0, REG_DWORD, &one, sizeof one);
    ZwClose(key);
}

// The DOS link comes first, then the interface. If enabling the interface fails, the link is
// deleted again, so a failed start leaves nothing behind and started stays false.
NTSTATUS Start(Extension* extension) {
    DeviceContext* context = extension->context;
    RtlInitUnicodeString(&context->link, context->dosName);
    NTSTATUS status = IoCreateSymbolicLink(&context->link, &context->deviceName);
    if (!NT_SUCCESS(status))
        return status;
    status = IoSetDeviceInterfaceState(&extension->interfaceLink, TRUE);
    if (!NT_SUCCESS(status)) {
        IoDeleteSymbolicLink(&context->link);
        return status;
    }
    MarkStarted(extension);
    extension->started = true;
    return STATUS_SUCCESS;
}

// Undoes Start in reverse order. A device that never started, or is already stopped (surprise
// removal followed by remove), returns at once.
void Stop(Extension* extension) {
    if (!extension->started)
        return;
    IoSetDeviceInterfaceState(&extension->interfaceLink, FALSE);
    IoDeleteSymbolicLink(&extension->context->link);
    extension->started = false;
}

NTSTATUS DispatchPnp(DEVICE_OBJECT* device, IRP* irp) {
    Extension* extension = ExtensionOf(device);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // Start runs only if the lower stack succeeded; a failure from below is completed
        // unchanged.
        NTSTATUS status = PassDownAndWait(extension, irp);
        if (NT_SUCCESS(status))
            status = Start(extension);
        return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        Stop(extension);
        // The status is set to success before the IRP goes down; what is returned is the lower
        // driver's answer.
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(extension, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        irp->IoStatus.Status = STATUS_SUCCESS;
        return PassDown(extension, irp);
    case IRP_MN_REMOVE_DEVICE: {
        Stop(extension);
        // Wait until every handle is closed.
        InterlockedExchange(&extension->removing, 1);
        // Setting removing before this drop makes later creates fail. Once the lock's own hold is
        // gone, only open handles keep holds above zero.
        Release(extension);
        // Blocks until the last close. With no handle open, the Release above has already set the
        // event.
        KeWaitForSingleObject(&extension->drained, Executive, KernelMode, FALSE, nullptr);
        irp->IoStatus.Status = STATUS_SUCCESS;
        // The IRP goes down before IoDetachDevice, while lower is still attached.
        NTSTATUS status = PassDown(extension, irp);
        IoDetachDevice(extension->lower);
        RtlFreeUnicodeString(&extension->interfaceLink);
        // Freed only now, after Stop has deleted the link that pointed into it.
        ExFreePoolWithTag(extension->context, kTag);
        IoDeleteDevice(device);
        return status;
    }
    default:
        return PassDown(extension, irp);
    }
}

// Power IRPs pass through unchanged. PoStartNextPowerIrp is called before this one goes down with
// PoCallDriver.
NTSTATUS DispatchPower(DEVICE_OBJECT* device, IRP* irp) {
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ExtensionOf(device)->lower, irp);
}

// True only for the exact name "\Linger", case included. The length must be 7 characters (8 array
// entries minus the terminator), that is a FileName of 14 bytes, and then every character must
// match; "\linger" and "\Linger2" give false.
bool IsLingering(const FILE_OBJECT* file) {
    static const char16_t kLinger[] = u"\\Linger";
    size_t length = file->FileName.Length / sizeof(WCHAR);
    if (length != sizeof kLinger / sizeof kLinger[0] - 1)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (file->FileName.Buffer[i] != kLinger[i])
            return false;
    return true;
}

// The hold is taken before removing is read, so holds cannot reach zero while a create is
// deciding. A create that sees removing gives its hold back, and that may be the drop that wakes
// the remove handler.
NTSTATUS DispatchCreate(DEVICE_OBJECT* device, IRP* irp) {
    Extension* extension = ExtensionOf(device);
    InterlockedIncrement(&extension->holds);
    if (extension->removing != 0) {
        Release(extension);
        return Complete(irp, STATUS_DELETE_PENDING);
    }
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchClose(DEVICE_OBJECT* device, IRP* irp) {
    InterlockedIncrement(&g_closesRunning);
    Release(ExtensionOf(device));
    // A file opened as "<device>\Linger" stays in the close routine for a while after its
    // hold went: a remove request waiting for the hold goes on meanwhile.
    if (IsLingering(IoGetCurrentIrpStackLocation(irp)->FileObject)) {
        LARGE_INTEGER interval;
        // A negative value means a relative time in 100 ns units.
        interval.QuadPart = -100 * 10000; // 100 ms
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    irp->IoStatus.Information = 0;
    NTSTATUS status = Complete(irp, STATUS_SUCCESS);
    InterlockedDecrement(&g_closesRunning);
    return status;
}

// Cleanup neither takes nor drops a hold; only close releases an open's hold.
NTSTATUS DispatchCleanup(DEVICE_OBJECT*, IRP* irp) {
    irp->IoStatus.Information = 0;
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    auto* context = static_cast<DeviceContext*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(DeviceContext), kTag));
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(context, sizeof(DeviceContext));
    DEVICE_OBJECT* device = nullptr;
    NTSTATUS status = STATUS_OBJECT_NAME_COLLISION;
    // Only a name collision moves on to the next number; any other error ends the loop. Example:
    // with VspTest0 and VspTest1 taken, n = 2 succeeds. If all 64 names collide, the collision
    // status is returned.
    for (int n = 0; n < kMaximumDevices && status == STATUS_OBJECT_NAME_COLLISION; ++n) {
        _snwprintf(context->deviceNameBuffer, 48, u"\\Device\\VspTest%d", n);
        // The DOS name is built with the same n, but the link is created only in Start.
        _snwprintf(context->dosName, 48, u"\\DosDevices\\VspTest%d", n);
        RtlInitUnicodeString(&context->deviceName, context->deviceNameBuffer);
        status = IoCreateDevice(driver, sizeof(Extension), &context->deviceName,
                                FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTag);
        return status;
    }
    Extension* extension = ExtensionOf(device);
    extension->self = device;
    extension->pdo = pdo;
    extension->context = context;
    // The remove lock's own reference; only the remove handler drops it.
    extension->holds = 1;
    KeInitializeEvent(&extension->drained, NotificationEvent, FALSE);
    status = IoRegisterDeviceInterface(pdo, &vsp::test::kComPortInterface, nullptr,
                                       &extension->interfaceLink);
    if (NT_SUCCESS(status)) {
        extension->lower = IoAttachDeviceToDeviceStack(device, pdo);
        if (extension->lower == nullptr) {
            RtlFreeUnicodeString(&extension->interfaceLink);
            status = STATUS_NO_SUCH_DEVICE;
        }
    }
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTag);
        IoDeleteDevice(device);
        return status;
    }
    // These flags are set last, so DO_DEVICE_INITIALIZING is cleared only once the extension is
    // filled in and the device is attached.
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// The count is read once. If a close is still inside DispatchClose, the block stays allocated.
void Unload(DRIVER_OBJECT*) {
    if (g_closesRunning != 0)
        return;
    ExFreePoolWithTag(g_driverBlock, kTag);
    g_driverBlock = nullptr;
}

// A case-sensitive check against an ASCII suffix, with each char widened to WCHAR. Example: a path
// ending in "TestFail" with suffix "Fail" compares its last 4 characters and gives true; a path
// shorter than the suffix gives false.
bool EndsWith(const UNICODE_STRING* text, const char* suffix) {
    size_t length = text->Length / sizeof(WCHAR);
    size_t suffixLength = 0;
    while (suffix[suffixLength] != 0)
        suffixLength++;
    if (length < suffixLength)
        return false;
    for (size_t i = 0; i < suffixLength; ++i)
        if (text->Buffer[length - suffixLength + i] != static_cast<WCHAR>(suffix[i]))
            return false;
    return true;
}

} // namespace

// Fails before any allocation when the registry path ends with the failing suffix, so that service
// leaves no tagged block. The dispatch table is filled only after the driver block is allocated.
VSP_DRIVER_ENTRY(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath) {
    if (EndsWith(registryPath, vsp::test::kFailingServiceSuffix))
        return STATUS_UNSUCCESSFUL;
    g_driverBlock = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
    if (g_driverBlock == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->DriverExtension->AddDevice = AddDevice;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
