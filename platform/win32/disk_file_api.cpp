// CreateFileA (device names and disk files, as CreateFileW), GetFileSize and
// GetFileAttributesA of disk files, and CloseHandle of any object-manager handle.

#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/rtl.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"

#include <filesystem>
#include <sys/stat.h>

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string name = vsp::FromAnsi(lpFileName);
    // Only the null check is done here. Every other argument reaches CreateFileW unchanged.
    return CreateFileW(name.c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                       dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    // A null name becomes "", which maps to an empty path and is reported as ERROR_INVALID_NAME.
    std::filesystem::path path = vsp::HostPath(lpFileName != nullptr ? lpFileName : "");
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        std::error_code ignored;
        // When stat fails, for any reason, the parent folder picks the error. Example: for
        // C:\dir\x.txt, an existing dir gives ERROR_FILE_NOT_FOUND and a missing one gives
        // ERROR_PATH_NOT_FOUND.
        bool folderExists =
            !path.empty() && std::filesystem::is_directory(path.parent_path(), ignored);
        SetLastError(path.empty()   ? ERROR_INVALID_NAME
                     : folderExists ? ERROR_FILE_NOT_FOUND
                                    : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    // A pipe, socket or device node reports FILE_ATTRIBUTE_DEVICE.
    return S_ISREG(status.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DEVICE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    DWORD attributes = GetFileAttributesA(lpFileName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE; // its last error says why
    std::error_code error;
    // Only regular files are removed; a folder or device gives ERROR_ACCESS_DENIED. The host path
    // is mapped from the name a second time here.
    if (attributes != FILE_ATTRIBUTE_NORMAL ||
        !std::filesystem::remove(vsp::HostPath(lpFileName), error)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    // -1 for any handle that is not a disk file, reported as ERROR_INVALID_HANDLE.
    int fd = vsp::DiskFileDescriptor(hFile);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(status.st_size);
    // Without lpFileSizeHigh, sizes of 4 GiB and above lose their high bits. Example: 0x140000000
    // bytes returns 0x40000000, with 1 as the high part.
    if (lpFileSizeHigh != nullptr)
        *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE hObject) {
    // Closes any object-manager handle, not only disk files.
    if (!NT_SUCCESS(vsp::Kernel::Get().Objects().CloseHandle(hObject))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
