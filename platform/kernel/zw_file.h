#pragma once
// Kernel-mode file calls: ZwCreateFile opens any name of the object namespace (a device such
// as \Device\Tcp, with extended attributes, or a disk file) and returns a handle of the object
// manager; the other calls work synchronously on the handle's file at PASSIVE_LEVEL.
//
// Disk files live in the state folder: "\??\C:\dir\file" is <state>/C/dir/file (as the
// user-mode file API maps "C:\dir\file") and "\SystemRoot\file" is the machine's Windows
// folder. A name never leads out of its folder ("..", absolute parts). Letter case is ignored
// as on the platform.

#include "platform/kernel/file_flags.h"
#include "platform/kernel/io.h"

// Byte offsets of ZwReadFile and ZwWriteFile that name no position (as LowPart, HighPart -1).
constexpr ULONG FILE_USE_FILE_POINTER_POSITION = 0xFFFFFFFE;
constexpr ULONG FILE_WRITE_TO_END_OF_FILE = 0xFFFFFFFF;

struct FILE_BASIC_INFORMATION {
    LARGE_INTEGER CreationTime;
    LARGE_INTEGER LastAccessTime;
    LARGE_INTEGER LastWriteTime;
    LARGE_INTEGER ChangeTime;
    ULONG FileAttributes;
};
struct FILE_STANDARD_INFORMATION {
    LARGE_INTEGER AllocationSize;
    LARGE_INTEGER EndOfFile;
    ULONG NumberOfLinks;
    BOOLEAN DeletePending;
    BOOLEAN Directory;
};
struct FILE_POSITION_INFORMATION {
    LARGE_INTEGER CurrentByteOffset;
};
struct FILE_END_OF_FILE_INFORMATION {
    LARGE_INTEGER EndOfFile;
};

// The name is ObjectAttributes->ObjectName (absolute; a root directory is not supported). The
// disposition and options reach the device as the platform encodes them (the disposition in
// the top byte of the create's Options).
NTSTATUS ZwCreateFile(HANDLE* FileHandle, ACCESS_MASK DesiredAccess,
                      OBJECT_ATTRIBUTES* ObjectAttributes, IO_STATUS_BLOCK* IoStatusBlock,
                      LARGE_INTEGER* AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                      ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
// ByteOffset NULL: at the file's current position. Event and APC are not supported (NULL).
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                    IO_STATUS_BLOCK* IoStatusBlock, PVOID Buffer, ULONG Length,
                    LARGE_INTEGER* ByteOffset, ULONG* Key);
NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PVOID ApcRoutine, PVOID ApcContext,
                     IO_STATUS_BLOCK* IoStatusBlock, PVOID Buffer, ULONG Length,
                     LARGE_INTEGER* ByteOffset, ULONG* Key);
NTSTATUS ZwQueryInformationFile(HANDLE FileHandle, IO_STATUS_BLOCK* IoStatusBlock,
                                PVOID FileInformation, ULONG Length,
                                FILE_INFORMATION_CLASS FileInformationClass);
NTSTATUS ZwSetInformationFile(HANDLE FileHandle, IO_STATUS_BLOCK* IoStatusBlock,
                              PVOID FileInformation, ULONG Length,
                              FILE_INFORMATION_CLASS FileInformationClass);

namespace vsp {

// The machine's disk: the file-system driver behind the disk names above ("\Driver\Disk" with
// the volumes \Device\HarddiskVolume1 for C: and \Device\SystemRootFolder for \SystemRoot).
// The machine creates it at boot and deletes it at shutdown.
class DiskFileSystem {
public:
    DiskFileSystem();
    ~DiskFileSystem();
    DiskFileSystem(const DiskFileSystem&) = delete;
    DiskFileSystem& operator=(const DiskFileSystem&) = delete;

private:
    DRIVER_OBJECT* m_driver = nullptr;
    DEVICE_OBJECT* m_volumes[2] = {};
};

} // namespace vsp
