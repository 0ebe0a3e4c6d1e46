#pragma once
// Plain disk files for the user-mode file API. A Windows file name maps to a host path:
// "C:\dir\file" is <state folder>/C/dir/file (any drive letter, "\dir\file" is on C:), except
// that C:\WINDOWS is the machine's Windows folder (<state folder>/Windows), a
// name starting with "/" is a host path as it is, and any other name is relative to the
// process's current folder. Names compare without regard to case, as on the platform: when
// the exact host path does not exist, a file whose name differs only in letter case is used.
//
// Disk file handles are object-manager handles (type "File" of this layer), closed with
// CloseHandle; their host descriptor closes with the last reference.

#include "platform/kernel/file_flags.h"
#include "platform/kernel/host_path.h"
#include "platform/win32/types.h"

#include <filesystem>
#include <string_view>

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

namespace vsp {

// The host path of a Windows file name; empty for names the machine cannot map (UNC names,
// device names, drive-relative names such as "C:file").
std::filesystem::path HostPath(std::string_view windowsName);

// Opens a disk file as CreateFileA does (access GENERIC_READ/GENERIC_WRITE, a creation
// disposition); INVALID_HANDLE_VALUE with the last error set on failure. A directory, and for
// reading alone anything but a regular file (a device, a pipe), gives ERROR_ACCESS_DENIED.
HANDLE CreateDiskFile(LPCSTR name, DWORD access, DWORD shareMode, DWORD disposition);
bool IsDiskFile(HANDLE handle);
// The host descriptor of a disk file handle (valid while the handle is open), or -1.
int DiskFileDescriptor(HANDLE handle);

} // namespace vsp
