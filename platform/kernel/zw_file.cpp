// Kernel-mode file calls over the I/O manager: opens by name with a handle of the object
// manager, and synchronous reads, writes and information requests on the handle's file.

#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/zw_file.h"

using namespace vsp;

namespace {

// The file a handle refers to, referenced; NULL when the handle is not a file's.
FILE_OBJECT* FileOfHandle(HANDLE handle) {
    // Access 0 asks for no rights. A handle that is not of the file type fails the lookup, and
    // NULL comes back. On success the caller holds one reference, which it must drop with
    // ObDereferenceObject.
    PVOID object = nullptr;
    if (!NT_SUCCESS(
            ObReferenceObjectByHandle(handle, 0, *IoFileObjectType, KernelMode, &object, nullptr)))
        return nullptr;
    return static_cast<FILE_OBJECT*>(object);
}

// A read or write on the handle's file, waited for.
NTSTATUS Transfer(UCHAR major, HANDLE handle, IO_STATUS_BLOCK* statusBlock, PVOID buffer,
                  ULONG length, LARGE_INTEGER* byteOffset) {
    // A zero length may come with a NULL buffer. The status block is always required, because a
    // pending request's result is read from it.
    if (statusBlock == nullptr || (buffer == nullptr && length != 0))
        return STATUS_INVALID_PARAMETER;
    // From here on, every return first drops the reference taken here.
    FILE_OBJECT* file = FileOfHandle(handle);
    if (file == nullptr)
        return STATUS_INVALID_HANDLE;
    LARGE_INTEGER offset;
    if (byteOffset != nullptr) {
        offset = *byteOffset;
    } else {
        // No offset means the file's current position: LowPart FILE_USE_FILE_POINTER_POSITION with
        // HighPart -1.
        offset.u.LowPart = FILE_USE_FILE_POINTER_POSITION;
        offset.u.HighPart = -1;
    }
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
    // The event lives on this stack, so a pending request must be waited for before Transfer
    // returns. It starts not signalled.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IRP* irp =
        IoBuildSynchronousFsdRequest(major, device, buffer, length, &offset, &done, statusBlock);
    if (irp == nullptr) {
        ObDereferenceObject(file);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The next stack location is the one the called driver sees, so the file is set there and also
    // as the request's original file.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    NTSTATUS status = IoCallDriver(device, irp);
    // On STATUS_PENDING the request finishes later: the wait has no timeout, and the result is
    // whatever completion wrote into the caller's block. Any other status is returned as the
    // driver gave it.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = statusBlock->Status;
    }
    // The reference goes only after the request is over, so the file outlives it.
    ObDereferenceObject(file);
    return status;
}

// A query or set of file information, waited for; the buffer is the caller's.
NTSTATUS Information(UCHAR major, HANDLE handle, IO_STATUS_BLOCK* statusBlock, PVOID buffer,
                     ULONG length, FILE_INFORMATION_CLASS informationClass) {
    // Unlike Transfer, a NULL buffer is refused even with a length of 0.
    if (statusBlock == nullptr || buffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    FILE_OBJECT* file = FileOfHandle(handle);
    if (file == nullptr)
        return STATUS_INVALID_HANDLE;
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
    // One stack location per driver in the device's stack; FALSE charges no quota.
    IRP* irp = IoAllocateIrp(device->StackSize, FALSE);
    if (irp == nullptr) {
        ObDereferenceObject(file);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->FileObject = file;
    // Any major function other than a query is filled in as a set. Only the two Zw calls below
    // pass a major function here.
    if (major == IRP_MJ_QUERY_INFORMATION) {
        stack->Parameters.QueryFile.Length = length;
        stack->Parameters.QueryFile.FileInformationClass = informationClass;
    } else {
        stack->Parameters.SetFile.Length = length;
        stack->Parameters.SetFile.FileInformationClass = informationClass;
    }
    // The caller's buffer itself serves as the system buffer. This holds because
    // io::CallDriverAndWait returns before the buffer is given back.
    irp->AssociatedIrp.SystemBuffer = buffer;
    irp->Tail.Overlay.OriginalFileObject = file;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    NTSTATUS status = io::CallDriverAndWait(device, irp);
    *statusBlock = irp->IoStatus;
    IoFreeIrp(irp);
    ObDereferenceObject(file);
    return status;
}

} // namespace

NTSTATUS ZwCreateFile(HANDLE* FileHandle, ACCESS_MASK DesiredAccess,
                      OBJECT_ATTRIBUTES* ObjectAttributes, IO_STATUS_BLOCK* IoStatusBlock,
                      LARGE_INTEGER* AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                      ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer,
                      ULONG EaLength) {
    // Dispositions above FILE_OVERWRITE_IF are refused before they reach the encoding below. The
    // handle is cleared after these checks, so any later failure leaves it NULL.
    if (FileHandle == nullptr || ObjectAttributes == nullptr ||
        ObjectAttributes->ObjectName == nullptr || IoStatusBlock == nullptr ||
        CreateDisposition > FILE_OVERWRITE_IF)
        return STATUS_INVALID_PARAMETER;
    *FileHandle = nullptr;
    // Only absolute names are opened: a name relative to a directory handle fails here.
    if (ObjectAttributes->RootDirectory != nullptr)
        return STATUS_NOT_SUPPORTED;
    FileOpenParameters parameters;
    parameters.access = DesiredAccess;
    // Only the low 16 bits of ShareAccess are kept.
    parameters.shareAccess = static_cast<USHORT>(ShareAccess);
    // The disposition goes in the top byte and the options in the low 24 bits, whose higher bits
    // are dropped. For example, disposition 3 with options 0x40 gives 0x03000040.
    parameters.options = CreateDisposition << 24 | (CreateOptions & 0x00FFFFFF);
    parameters.extendedAttributes = EaBuffer;
    // EaLength counts for nothing without a buffer.
    parameters.extendedAttributesLength = EaBuffer != nullptr ? EaLength : 0;
    Kernel& kernel = Kernel::Get();
    FILE_OBJECT* file = nullptr;
    NTSTATUS status = kernel.Io().OpenFile(ToU16(ObjectAttributes->ObjectName), parameters, &file);
    // The status block reports the open's result even when the open failed.
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = 0;
    if (!NT_SUCCESS(status))
        return status;
    status = kernel.Objects().CreateHandle(file, DesiredAccess, FileHandle);
    // The handle holds the file now (or, when it could not be made, closing goes with the
    // last reference).
    ObDereferenceObject(file);
    IoStatusBlock->Status = status;
    // Information is FILE_OPENED only when the handle was made, whatever the disposition asked
    // for.
    IoStatusBlock->Information = NT_SUCCESS(status) ? FILE_OPENED : 0;
    return status;
}

NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                    IO_STATUS_BLOCK* IoStatusBlock, PVOID Buffer, ULONG Length,
                    LARGE_INTEGER* ByteOffset, ULONG* Key) {
    // Only waits in place are supported; ApcContext and Key are not used.
    if (Event != nullptr || ApcRoutine != nullptr)
        return STATUS_NOT_SUPPORTED;
    return Transfer(IRP_MJ_READ, FileHandle, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                     IO_STATUS_BLOCK* IoStatusBlock, PVOID Buffer, ULONG Length,
                     LARGE_INTEGER* ByteOffset, ULONG* Key) {
    if (Event != nullptr || ApcRoutine != nullptr)
        return STATUS_NOT_SUPPORTED;
    return Transfer(IRP_MJ_WRITE, FileHandle, IoStatusBlock, Buffer, Length, ByteOffset);
}

NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, IO_STATUS_BLOCK* IoStatusBlock,
                                PVOID FileInformation, ULONG Length,
                                FILE_INFORMATION_CLASS FileInformationClass) {
    // Query and set share Information, which fills in the stack parameters according to the major
    // function.
    return Information(IRP_MJ_QUERY_INFORMATION, FileHandle, IoStatusBlock, FileInformation, Length,
                       FileInformationClass);
}

NTSTATUS ZwSetInformationFile(HANDLE FileHandle, IO_STATUS_BLOCK* IoStatusBlock,
                              PVOID FileInformation, ULONG Length,
                              FILE_INFORMATION_CLASS FileInformationClass) {
    return Information(IRP_MJ_SET_INFORMATION, FileHandle, IoStatusBlock, FileInformation, Length,
                       FileInformationClass);
}
