// The machine's disk: a file-system driver whose two volumes map file names into the state
// folder (C: to <state>/C, \SystemRoot to the Windows folder). Requests run synchronously in
// the caller's thread on host files; a file object's FsContext holds its host descriptor.

#include "platform/kernel/host_path.h"
#include "platform/kernel/io_internal.h"
#include "platform/kernel/io_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_namespace.h"
#include "platform/kernel/rtl.h"
#include "platform/kernel/zw_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vsp {

namespace {

constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS STATUS_DISK_FULL = static_cast<NTSTATUS>(0xC000007F);

// The enumerator values double as indexes into kVolumeNames and m_volumes, and the constructor
// casts the index back to a Volume.
enum class Volume { DriveC = 0, SystemRoot = 1 };

struct VolumeExtension {
    Volume volume;
};

struct VolumeName {
    const char16_t* device;
    const char16_t* link;
};
// The order must match Volume: entry 0 is DriveC and entry 1 is SystemRoot.
constexpr VolumeName kVolumeNames[] = {
    {u"\\Device\\HarddiskVolume1", u"\\??\\C:"},
    {u"\\Device\\SystemRootFolder", u"\\SystemRoot"},
};

std::filesystem::path RootOf(Volume volume) {
    Kernel& kernel = Kernel::Get();
    return volume == Volume::DriveC ? kernel.Options().drivesFolder / "C" : kernel.WindowsFolder();
}

// Any errno not listed maps to STATUS_UNSUCCESSFUL.
NTSTATUS StatusOfErrno(int error) {
    switch (error) {
    case ENOENT:
        return STATUS_OBJECT_NAME_NOT_FOUND;
    case ENOTDIR:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case EEXIST:
        return STATUS_OBJECT_NAME_COLLISION;
    case EACCES:
    case EPERM:
    case EROFS:
        return STATUS_ACCESS_DENIED;
    case EISDIR:
        return STATUS_FILE_IS_A_DIRECTORY;
    case ENOSPC:
        return STATUS_DISK_FULL;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return STATUS_INSUFFICIENT_RESOURCES;
    case ENAMETOOLONG:
        return STATUS_OBJECT_NAME_INVALID;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// The host path of a name inside a volume ("\dir\file"); empty when the name would leave the
// volume's folder or names the folder itself.
std::filesystem::path HostPathInVolume(Volume volume, const std::u16string& name) {
    // Backslashes become slashes, relative_path drops the leading root, and lexically_normal folds
    // `.` and `..`. For example, `\dir\..\file` gives `file`. `\..\x` gives `../x` and is refused,
    // while `\` (empty) and `\a\..` (`.`) are refused too.
    std::string relative = Utf8(name);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    std::filesystem::path normal =
        std::filesystem::path(relative).relative_path().lexically_normal();
    if (normal.empty() || normal == "." || *normal.begin() == "..")
        return {};
    return HostPathBelow(RootOf(volume), normal.string());
}

// FsContext holds the descriptor plus one, so descriptor 0 stays distinct from a null FsContext. A
// closed file therefore yields -1 here.
int DescriptorOf(FILE_OBJECT* file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file->FsContext)) - 1;
}

NTSTATUS Create(Volume volume, IRP* irp, IO_STACK_LOCATION* stack) {
    FILE_OBJECT* file = stack->FileObject;
    std::filesystem::path path = HostPathInVolume(volume, ToU16(&file->FileName));
    if (path.empty())
        return STATUS_OBJECT_NAME_INVALID;
    // The create disposition sits in the top eight bits of the options.
    ULONG disposition = stack->Parameters.Create.Options >> 24;
    int flags = O_CLOEXEC;
    // A file opened with neither read nor write access gets O_RDONLY.
    flags |= file->WriteAccess ? (file->ReadAccess ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
    case FILE_SUPERSEDE:
    case FILE_OVERWRITE_IF:
        flags |= O_CREAT | O_TRUNC;
        break;
    case FILE_OPEN:
        break;
    case FILE_CREATE:
        flags |= O_CREAT | O_EXCL;
        break;
    case FILE_OPEN_IF:
        flags |= O_CREAT;
        break;
    case FILE_OVERWRITE:
        flags |= O_TRUNC;
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    // POSIX leaves O_TRUNC with O_RDONLY unspecified, so a truncating open is widened to
    // read-write.
    if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) == O_RDONLY)
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    // Whether the file existed is checked before opening, because that decides which Information
    // value is returned.
    bool existed = ::access(path.c_str(), F_OK) == 0;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        // ENOENT with a missing parent folder means the path, not the name, was not found.
        if (errno == ENOENT && !std::filesystem::exists(path.parent_path()))
            return STATUS_OBJECT_PATH_NOT_FOUND;
        return StatusOfErrno(errno);
    }
    struct stat status;
    // A directory can be opened read-only under POSIX, so fstat rejects it after the open, and the
    // descriptor is closed.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        return STATUS_FILE_IS_A_DIRECTORY;
    }
    file->FsContext = reinterpret_cast<PVOID>(static_cast<intptr_t>(fd) + 1);
    file->CurrentByteOffset.QuadPart = 0;
    // For example, FILE_OVERWRITE_IF on an existing file sets O_TRUNC and gives FILE_OVERWRITTEN.
    // The same request for a new file gives FILE_CREATED, and FILE_OPEN_IF on an existing file
    // gives FILE_OPENED.
    irp->IoStatus.Information = !existed                        ? FILE_CREATED
                                : disposition == FILE_SUPERSEDE ? FILE_SUPERSEDED
                                : (flags & O_TRUNC) != 0        ? FILE_OVERWRITTEN
                                                                : FILE_OPENED;
    return STATUS_SUCCESS;
}

// The offset a read or write names: an explicit one, the file's position, or (writes) its end.
bool OffsetOf(FILE_OBJECT* file, int fd, const LARGE_INTEGER& requested, off_t* offset) {
    // A high part of -1 paired with one of the two special low parts selects the file position or,
    // for writes, the end. Any other negative offset is refused.
    if (requested.u.HighPart == -1 && requested.u.LowPart == FILE_USE_FILE_POINTER_POSITION) {
        *offset = static_cast<off_t>(file->CurrentByteOffset.QuadPart);
    } else if (requested.u.HighPart == -1 && requested.u.LowPart == FILE_WRITE_TO_END_OF_FILE) {
        struct stat status;
        if (::fstat(fd, &status) != 0)
            return false;
        *offset = status.st_size;
    } else if (requested.QuadPart >= 0) {
        *offset = static_cast<off_t>(requested.QuadPart);
    } else {
        return false;
    }
    return true;
}

// Reads Parameters.Read for writes as well, since the platform's Read and Write parameters share
// one layout. pread and pwrite leave the descriptor's own position alone, so the file's position
// lives only in CurrentByteOffset. For example, reading 40 bytes at offset 100 sets it to 140.
NTSTATUS Transfer(IRP* irp, IO_STACK_LOCATION* stack, bool write) {
    FILE_OBJECT* file = stack->FileObject;
    int fd = DescriptorOf(file);
    off_t offset;
    if (!OffsetOf(file, fd, stack->Parameters.Read.ByteOffset, &offset))
        return STATUS_INVALID_PARAMETER;
    ULONG length = stack->Parameters.Read.Length;
    if (length != 0 && irp->UserBuffer == nullptr)
        return STATUS_INVALID_PARAMETER;
    ssize_t done = write ? ::pwrite(fd, irp->UserBuffer, length, offset)
                         : ::pread(fd, irp->UserBuffer, length, offset);
    if (done < 0)
        return StatusOfErrno(errno);
    file->CurrentByteOffset.QuadPart = offset + done;
    irp->IoStatus.Information = static_cast<ULONG_PTR>(done);
    // A short read still succeeds. Only a read of zero bytes when some were asked for reports end
    // of file.
    if (!write && done == 0 && length != 0)
        return STATUS_END_OF_FILE;
    return STATUS_SUCCESS;
}

// Returns null when the buffer is too small for T, which the callers turn into
// STATUS_INFO_LENGTH_MISMATCH.
template <class T> T* InformationOf(IRP* irp, ULONG length) {
    return length >= sizeof(T) ? static_cast<T*>(irp->AssociatedIrp.SystemBuffer) : nullptr;
}

NTSTATUS QueryInformation(IRP* irp, IO_STACK_LOCATION* stack) {
    FILE_OBJECT* file = stack->FileObject;
    ULONG length = stack->Parameters.QueryFile.Length;
    struct stat status;
    if (::fstat(DescriptorOf(file), &status) != 0)
        return StatusOfErrno(errno);
    switch (stack->Parameters.QueryFile.FileInformationClass) {
    case FileStandardInformation:
        if (auto* info = InformationOf<FILE_STANDARD_INFORMATION>(irp, length)) {
            RtlZeroMemory(info, sizeof *info);
            // fstat counts st_blocks in 512-byte units, so 8 blocks give 4096 bytes.
            info->AllocationSize.QuadPart = static_cast<LONGLONG>(status.st_blocks) * 512;
            info->EndOfFile.QuadPart = status.st_size;
            info->NumberOfLinks = static_cast<ULONG>(status.st_nlink);
            irp->IoStatus.Information = sizeof *info;
            return STATUS_SUCCESS;
        }
        return STATUS_INFO_LENGTH_MISMATCH;
    case FilePositionInformation:
        if (auto* info = InformationOf<FILE_POSITION_INFORMATION>(irp, length)) {
            info->CurrentByteOffset = file->CurrentByteOffset;
            irp->IoStatus.Information = sizeof *info;
            return STATUS_SUCCESS;
        }
        return STATUS_INFO_LENGTH_MISMATCH;
    case FileBasicInformation:
        if (auto* info = InformationOf<FILE_BASIC_INFORMATION>(irp, length)) {
            RtlZeroMemory(info, sizeof *info);
            // Times stay zero, and every file reports only the normal attribute.
            info->FileAttributes = FILE_ATTRIBUTE_NORMAL;
            irp->IoStatus.Information = sizeof *info;
            return STATUS_SUCCESS;
        }
        return STATUS_INFO_LENGTH_MISMATCH;
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

NTSTATUS SetInformation(IRP* irp, IO_STACK_LOCATION* stack) {
    FILE_OBJECT* file = stack->FileObject;
    ULONG length = stack->Parameters.SetFile.Length;
    switch (stack->Parameters.SetFile.FileInformationClass) {
    case FilePositionInformation:
        if (auto* info = InformationOf<FILE_POSITION_INFORMATION>(irp, length)) {
            if (info->CurrentByteOffset.QuadPart < 0)
                return STATUS_INVALID_PARAMETER;
            // Setting the position changes only the file object, since reads and writes take the
            // offset from it.
            file->CurrentByteOffset = info->CurrentByteOffset;
            return STATUS_SUCCESS;
        }
        return STATUS_INFO_LENGTH_MISMATCH;
    case FileEndOfFileInformation:
        if (auto* info = InformationOf<FILE_END_OF_FILE_INFORMATION>(irp, length)) {
            if (info->EndOfFile.QuadPart < 0)
                return STATUS_INVALID_PARAMETER;
            // ftruncate can shorten or extend the file, and it leaves the file position unchanged.
            if (::ftruncate(DescriptorOf(file), static_cast<off_t>(info->EndOfFile.QuadPart)) != 0)
                return StatusOfErrno(errno);
            return STATUS_SUCCESS;
        }
        return STATUS_INFO_LENGTH_MISMATCH;
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

// Every request is completed here, in the caller's thread, and the same status is returned, so
// nothing is ever left pending. Information starts at 0, so failures report no bytes.
NTSTATUS DispatchVolume(DEVICE_OBJECT* device, IRP* irp) {
    Volume volume = static_cast<VolumeExtension*>(device->DeviceExtension)->volume;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    irp->IoStatus.Information = 0;
    NTSTATUS status = STATUS_SUCCESS;
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
        status = Create(volume, irp, stack);
        break;
    case IRP_MJ_READ:
    case IRP_MJ_WRITE:
        status = Transfer(irp, stack, stack->MajorFunction == IRP_MJ_WRITE);
        break;
    case IRP_MJ_QUERY_INFORMATION:
        status = QueryInformation(irp, stack);
        break;
    case IRP_MJ_SET_INFORMATION:
        status = SetInformation(irp, stack);
        break;
    case IRP_MJ_FLUSH_BUFFERS:
        status =
            ::fsync(DescriptorOf(stack->FileObject)) == 0 ? STATUS_SUCCESS : StatusOfErrno(errno);
        break;
    case IRP_MJ_CLEANUP:
        break;
    case IRP_MJ_CLOSE:
        // The descriptor is closed only when one was stored, and FsContext is cleared afterwards,
        // so a second close does not reach ::close.
        if (stack->FileObject->FsContext != nullptr)
            ::close(DescriptorOf(stack->FileObject));
        stack->FileObject->FsContext = nullptr;
        break;
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

} // namespace

DiskFileSystem::DiskFileSystem() {
    NTSTATUS status = Kernel::Get().Io().CreateDriver(
        u"Disk", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Disk",
        [](DRIVER_OBJECT* driver, UNICODE_STRING*) -> NTSTATUS {
            // The driver entry routes every major function it handles to DispatchVolume.
            for (UCHAR major :
                 {IRP_MJ_CREATE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_QUERY_INFORMATION,
                  IRP_MJ_SET_INFORMATION, IRP_MJ_FLUSH_BUFFERS, IRP_MJ_CLEANUP, IRP_MJ_CLOSE})
                driver->MajorFunction[major] = DispatchVolume;
            return STATUS_SUCCESS;
        },
        &m_driver);
    VSP_KERNEL_ASSERT(NT_SUCCESS(status), "the disk driver cannot start");
    // Each volume gets a named device whose extension records its Volume, a symbolic link and its
    // host folder. A failure to create the folder is ignored through the error code.
    for (int index = 0; index < 2; ++index) {
        std::u16string deviceName = kVolumeNames[index].device;
        UNICODE_STRING name = io::CountedString(deviceName);
        DEVICE_OBJECT* device = nullptr;
        status = IoCreateDevice(m_driver, sizeof(VolumeExtension), &name, FILE_DEVICE_UNKNOWN, 0,
                                FALSE, &device);
        VSP_KERNEL_ASSERT(NT_SUCCESS(status), "the disk driver cannot create its volumes");
        static_cast<VolumeExtension*>(device->DeviceExtension)->volume = static_cast<Volume>(index);
        device->Flags &= ~DO_DEVICE_INITIALIZING;
        m_volumes[index] = device;
        Kernel::Get().Namespace().CreateSymbolicLink(kVolumeNames[index].link, deviceName);
        std::error_code error;
        std::filesystem::create_directories(RootOf(static_cast<Volume>(index)), error);
    }
}

// Removes the links first, then the devices, and finally unloads the driver that owns them.
DiskFileSystem::~DiskFileSystem() {
    for (int index = 0; index < 2; ++index) {
        Kernel::Get().Namespace().DeleteSymbolicLink(kVolumeNames[index].link);
        if (m_volumes[index] != nullptr)
            IoDeleteDevice(m_volumes[index]);
    }
    Kernel::Get().Io().UnloadDriver(m_driver);
}

} // namespace vsp
