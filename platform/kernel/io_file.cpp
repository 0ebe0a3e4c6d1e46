// File objects: opening a device by name (IRP_MJ_CREATE to the top of its stack, exclusive
// devices refusing a second open), IRP_MJ_CLEANUP when the last handle closes (its pending
// requests cancelled first), IRP_MJ_CLOSE when the last reference goes.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/rtl.h"

#include <new>

namespace vsp::io {

namespace {

constexpr CSHORT kFileObjectType = 5; // IO_TYPE_FILE
// An allocation for a cleanup or close request is tried this often: the platform never lets
// those requests fail for want of memory.
constexpr int kRequestAllocationAttempts = 3;

struct FileBlock {
    FILE_OBJECT file;
    FileRecord record;
};

IRP* AllocateFileIrp(DEVICE_OBJECT* top, FILE_OBJECT* file, UCHAR major) {
    IRP* irp = nullptr;
    for (int attempt = 0; attempt < kRequestAllocationAttempts && irp == nullptr; ++attempt)
        irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr)
        return nullptr;
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    return irp;
}

// Gives the file's memory back and lets go of its device; the open count drops with it, and
// whoever waits for the device to be free (an exclusive one may be opened again) hears of it.
void FreeFile(FILE_OBJECT* file) {
    DEVICE_OBJECT* device = file->DeviceObject;
    IoManager& io = Kernel::Get().Io();
    {
        std::lock_guard guard(io.DatabaseLock());
        device->ReferenceCount--;
    }
    io.OpensEnded().notify_all();
    FileBlock* block = reinterpret_cast<FileBlock*>(file);
    block->record.~FileRecord();
    ExFreePoolWithTag(block, kFileTag);
    ObDereferenceObject(device);
}

void SendClose(FILE_OBJECT* file) {
    DEVICE_OBJECT* top = IoGetRelatedDeviceObject(file);
    if (IRP* irp = AllocateFileIrp(top, file, IRP_MJ_CLOSE)) {
        CallDriverAndWait(top, irp);
        IoFreeIrp(irp);
    }
    FreeFile(file);
}

void CloseFileHandle(PVOID object, ULONG remainingHandles) {
    if (remainingHandles != 0)
        return;
    auto* file = static_cast<FILE_OBJECT*>(object);
    IoManager& io = Kernel::Get().Io();
    io.CancelFileRequests(file, IoManager::CancelScope::AllThreads);
    io.CleanupFile(file);
}

void DeleteFileObject(PVOID object) {
    auto* file = static_cast<FILE_OBJECT*>(object);
    if (!RecordOf(file)->created) {
        FreeFile(file);
        return;
    }
    // Drivers take close requests at PASSIVE_LEVEL; a last reference dropped at raised IRQL
    // (a completion in a DPC) closes on the I/O manager's worker.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL)
        SendClose(file);
    else
        Kernel::Get().Io().Defer([file] { SendClose(file); });
}

} // namespace

void InstallFileObjectType() {
    (*IoFileObjectType)->Close = CloseFileHandle;
    (*IoFileObjectType)->Delete = DeleteFileObject;
}

FileRecord* RecordOf(FILE_OBJECT* file) {
    return &reinterpret_cast<FileBlock*>(file)->record;
}

} // namespace vsp::io

namespace vsp {

using namespace io;

NTSTATUS IoManager::OpenFile(std::u16string_view name, const FileOpenParameters& parameters,
                             FILE_OBJECT** file) {
    *file = nullptr;
    Kernel& kernel = Kernel::Get();
    ObjectNamespace::Found found;
    NTSTATUS status = kernel.Namespace().Lookup(name, &found, true);
    if (!NT_SUCCESS(status))
        return status;
    if (kernel.Objects().TypeOf(found.object) != &g_deviceObjectType) {
        ObDereferenceObject(found.object);
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    auto* device = static_cast<DEVICE_OBJECT*>(found.object);
    {
        std::lock_guard guard(m_databaseLock);
        DEVOBJ_EXTENSION* extension = ExtensionOf(device);
        if (extension->deletePending || extension->removePending ||
            (device->Flags & DO_DEVICE_INITIALIZING) != 0)
            status = STATUS_NO_SUCH_DEVICE;
        else if ((device->Flags & DO_EXCLUSIVE) != 0 && device->ReferenceCount != 0)
            status = STATUS_ACCESS_DENIED;
        else {
            device->ReferenceCount++;
            extension->opensUnderWay++;
        }
    }
    if (!NT_SUCCESS(status)) {
        ObDereferenceObject(device);
        return status;
    }
    // From here the open is under way: whatever its outcome, it ends (for a removal that
    // waits) once the create request came back or was never sent.
    auto openEnded = [this, device] {
        {
            std::lock_guard guard(m_databaseLock);
            --ExtensionOf(device)->opensUnderWay;
        }
        m_opensEnded.notify_all();
    };

    auto* block =
        static_cast<FileBlock*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(FileBlock), kFileTag));
    if (block == nullptr) {
        {
            std::lock_guard guard(m_databaseLock);
            device->ReferenceCount--;
        }
        openEnded();
        ObDereferenceObject(device);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(block, sizeof(FileBlock));
    FileRecord* record = new (&block->record) FileRecord();
    record->fileName = std::move(found.remainder);
    FILE_OBJECT* opened = &block->file;
    opened->Type = kFileObjectType;
    opened->Size = sizeof(FILE_OBJECT);
    opened->DeviceObject = device;
    opened->FileName = CountedString(record->fileName);
    opened->ReadAccess = (parameters.access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    opened->WriteAccess =
        (parameters.access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
    KeInitializeEvent(&opened->Event, NotificationEvent, FALSE);

    DEVICE_OBJECT* top = AttachedDevice(device);
    IRP* irp = IoAllocateIrp(top->StackSize, FALSE);
    if (irp == nullptr) {
        openEnded();
        FreeFile(opened);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_CREATE;
    stack->FileObject = opened;
    stack->Parameters.Create.Options = parameters.options;
    stack->Parameters.Create.ShareAccess = parameters.shareAccess;
    stack->Parameters.Create.EaLength = parameters.extendedAttributesLength;
    irp->AssociatedIrp.SystemBuffer = const_cast<void*>(parameters.extendedAttributes);
    irp->Tail.Overlay.OriginalFileObject = opened;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    status = CallDriverAndWait(top, irp);
    IoFreeIrp(irp);
    openEnded();
    if (!NT_SUCCESS(status)) {
        // A failed create is owed no close.
        FreeFile(opened);
        return status;
    }
    record->created = true;
    kernel.Objects().Insert(opened, *IoFileObjectType);
    *file = opened;
    return STATUS_SUCCESS;
}

void IoManager::CleanupFile(FILE_OBJECT* file) {
    DEVICE_OBJECT* top = IoGetRelatedDeviceObject(file);
    if (IRP* irp = AllocateFileIrp(top, file, IRP_MJ_CLEANUP)) {
        CallDriverAndWait(top, irp);
        IoFreeIrp(irp);
    }
}

} // namespace vsp

using namespace vsp;

NTSTATUS IoGetDeviceObjectPointer(UNICODE_STRING* name, ACCESS_MASK access, FILE_OBJECT** file,
                                  DEVICE_OBJECT** device) {
    if (name == nullptr || file == nullptr || device == nullptr)
        return STATUS_INVALID_PARAMETER;
    FileOpenParameters parameters;
    parameters.access = access;
    IoManager& io = Kernel::Get().Io();
    FILE_OBJECT* opened = nullptr;
    NTSTATUS status = io.OpenFile(ToU16(name), parameters, &opened);
    if (!NT_SUCCESS(status))
        return status;
    // The platform opens a handle, references the file and closes the handle again, so the
    // driver sees the cleanup at once and the close when the caller lets the file go.
    io.CleanupFile(opened);
    *file = opened;
    *device = IoGetRelatedDeviceObject(opened);
    return STATUS_SUCCESS;
}
