/*
 * Implements CFile over the kernel's Zw file calls. Open creates a handle with ZwCreateFile and
 * takes a reference to the FILE_OBJECT, and both are kept in a CHandle that Close releases. Every
 * operation first checks IsOpen, then leaves its NTSTATUS in the CHandle's status for GetStatus.
 * Seek builds on GetPosition and GetLength.
 */
#include "framework/file.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

namespace {
// With KernelMode, ObReferenceObjectByHandle checks no access against the handle, and the null
// object type lets any object type through.
constexpr ACCESS_MASK kFileReferenceAccess = FILE_ALL_ACCESS;
} // namespace

CFile::CFile(const WCHAR* name, ULONG access, ULONG share, ULONG disposition, ULONG attributes,
             ULONG options) {
    // Without a name the file starts closed and its status keeps the CHandle default.
    if (name != nullptr)
        Open(name, access, share, disposition, attributes, options);
}

// Copying m_handle goes through CHandle's copy, which opens a second handle with a reference of
// its own, so closing one file leaves the other open.
CFile::CFile(const CFile& source) : m_handle(source.m_handle), m_fileName(source.m_fileName) {}

CFile& CFile::operator=(const CFile& source) {
    if (this != &source) {
        m_handle = source.m_handle;
        m_fileName = source.m_fileName;
    }
    return *this;
}

CFile::~CFile() {
    Close();
    m_fileName.Free();
}

BOOLEAN CFile::Open(const WCHAR* name, ULONG access, ULONG share, ULONG disposition,
                    ULONG attributes, ULONG options) {
    Close();
    // The name is recorded before the open, so it stays even when the open fails.
    m_fileName = name;
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, name);
    OBJECT_ATTRIBUTES objectAttributes;
    InitializeObjectAttributes(&objectAttributes, &counted, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK statusBlock{};
    HANDLE handle = nullptr;
    // The status is stored before anything is held, so GetStatus tells why a failed open failed.
    Status() = ZwCreateFile(&handle, access, &objectAttributes, &statusBlock, nullptr, attributes,
                            share, disposition, options, nullptr, 0);
    if (!NT_SUCCESS(Status()))
        return FALSE;
    PVOID file = nullptr;
    // This reference is what lets GetFileObject and Flush reach the FILE_OBJECT; CHandle::Close
    // releases it together with the handle.
    Status() = ObReferenceObjectByHandle(handle, kFileReferenceAccess, nullptr, KernelMode, &file,
                                         nullptr);
    if (!NT_SUCCESS(Status())) {
        // Nothing has been stored in m_handle yet, so the handle must be closed here.
        ZwClose(handle);
        return FALSE;
    }
    m_handle.m_handle = handle;
    m_handle.m_object = file;
    return TRUE;
}

void CFile::Close() {
    m_handle.Close();
}

LARGE_INTEGER* CFile::OffsetOf(ULONG offset, LARGE_INTEGER* storage) {
    // A NULL byte offset makes the system use the file's current position, so byte offset
    // 0xFFFFFFFF itself cannot be named.
    if (offset == kCurrentPosition)
        return nullptr;
    storage->QuadPart = offset;
    return storage;
}

ULONG CFile::Read(PVOID buffer, ULONG length, ULONG offset) {
    if (!IsOpen())
        return kFailed;
    LARGE_INTEGER storage;
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwReadFile(m_handle, nullptr, nullptr, nullptr, &statusBlock, buffer, length,
                          OffsetOf(offset, &storage), nullptr);
    // Information holds the bytes actually read. A read that starts at the end fails with
    // STATUS_END_OF_FILE and reports kFailed.
    return NT_SUCCESS(Status()) ? static_cast<ULONG>(statusBlock.Information) : kFailed;
}

void CFile::Write(const void* buffer, ULONG length, ULONG offset) {
    if (!IsOpen())
        return;
    LARGE_INTEGER storage;
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwWriteFile(m_handle, nullptr, nullptr, nullptr, &statusBlock,
                           const_cast<void*>(buffer), length, OffsetOf(offset, &storage), nullptr);
}

ULONG CFile::GetLength() {
    if (!IsOpen())
        return kFailed;
    FILE_STANDARD_INFORMATION information{};
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwQueryInformationFile(m_handle, &statusBlock, &information, sizeof information,
                                      FileStandardInformation);
    // Only the low 32 bits of the 64-bit end of file are returned.
    return NT_SUCCESS(Status()) ? information.EndOfFile.u.LowPart : kFailed;
}

ULONG CFile::GetPosition() {
    if (!IsOpen())
        return kFailed;
    FILE_POSITION_INFORMATION information{};
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwQueryInformationFile(m_handle, &statusBlock, &information, sizeof information,
                                      FilePositionInformation);
    return NT_SUCCESS(Status()) ? information.CurrentByteOffset.u.LowPart : kFailed;
}

void CFile::SetLength(ULONG length) {
    if (!IsOpen())
        return;
    FILE_END_OF_FILE_INFORMATION information{};
    information.EndOfFile.QuadPart = length;
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwSetInformationFile(m_handle, &statusBlock, &information, sizeof information,
                                    FileEndOfFileInformation);
}

ULONG CFile::Seek(LONG offset, unsigned int origin) {
    if (!IsOpen())
        return kFailed;
    LONGLONG base = 0;
    // Origin 0 at position 100 with offset -20 gives 80. Origin 2 on a 500-byte file with offset 0
    // gives 500. Origin 1 with offset 30 gives 30.
    if (origin == 0 || origin == 2) {
        ULONG from = origin == 0 ? GetPosition() : GetLength();
        if (from == kFailed)
            return kFailed;
        base = from;
    }
    FILE_POSITION_INFORMATION information{};
    information.CurrentByteOffset.QuadPart = origin <= 2 ? base + offset : 0;
    IO_STATUS_BLOCK statusBlock{};
    Status() = ZwSetInformationFile(m_handle, &statusBlock, &information, sizeof information,
                                    FilePositionInformation);
    // A position that could not be set is reported, not the one that was asked for.
    if (!NT_SUCCESS(Status()))
        return kFailed;
    return information.CurrentByteOffset.u.LowPart;
}

void CFile::Flush() {
    if (!IsOpen())
        return;
    FILE_OBJECT* file = GetFileObject();
    DEVICE_OBJECT* device = IoGetRelatedDeviceObject(file);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK statusBlock{};
    IRP* irp = IoBuildSynchronousFsdRequest(IRP_MJ_FLUSH_BUFFERS, device, nullptr, 0, nullptr,
                                            &done, &statusBlock);
    if (irp == nullptr) {
        Status() = STATUS_INSUFFICIENT_RESOURCES;
        return;
    }
    // The flush names this file object in both places so that the file system flushes this file.
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    irp->Tail.Overlay.OriginalFileObject = file;
    NTSTATUS status = IoCallDriver(device, irp);
    if (status == STATUS_PENDING) {
        // The event and status block live on this stack, so the wait must end before returning;
        // KernelMode keeps the stack resident meanwhile.
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = statusBlock.Status;
    }
    Status() = status;
}

RUXEN_END_NAMESPACE
