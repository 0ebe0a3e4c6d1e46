// Plain disk files: Windows names mapped to host paths, host descriptors behind handles.

#include "platform/win32/disk_file.h"

#include "platform/base/text.h"
#include "platform/kernel/host_path.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/win32/last_error.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vsp {

namespace {

// The first component of the Windows folder's name on drive C:.
constexpr std::u16string_view kWindowsFolderName = u"WINDOWS";

struct DiskFile {
    int fd = -1;
};

void DeleteDiskFile(PVOID object) {
    auto* file = static_cast<DiskFile*>(object);
    ::close(file->fd);
    delete file;
}

OBJECT_TYPE g_diskFileType = {"File", nullptr, DeleteDiskFile};

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace

std::filesystem::path HostPath(std::string_view windowsName) {
    if (windowsName.empty() || windowsName.starts_with("\\\\") || windowsName.starts_with("//"))
        return {}; // UNC and device names are not disk files
    // "\" separates a name's parts on Windows, also in a host path that a program joined with
    // a relative name written the Windows way ("/pkg/" + "img\setup.bmp").
    std::string name(windowsName);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (windowsName.starts_with('/'))
        return ResolveCase(std::filesystem::path(name).lexically_normal());
    std::string drive = "C";
    if (name.size() >= 2 && name[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(name[0])) || name.size() < 3 || name[2] != '/')
            return {}; // "C:file" is relative to a drive's current folder, which we do not keep
        drive.assign(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
        name.erase(0, 2);
    } else if (!name.starts_with('/')) {
        std::error_code error;
        return HostPathBelow(std::filesystem::current_path(error), windowsName);
    }
    // Normalised from the drive's root, ".." never climbs above the drive's folder, as it
    // cannot climb above a drive's root.
    std::filesystem::path inDrive = std::filesystem::path(name).lexically_normal().relative_path();
    // The Windows folder (C:\WINDOWS, what GetWindowsDirectory answers) is the machine's own,
    // the same folder \SystemRoot names on the kernel side.
    if (drive == "C" && !inDrive.empty() &&
        EqualsIgnoringCase(Utf16(inDrive.begin()->string()), kWindowsFolderName))
        return ResolveCase(Kernel::Get().WindowsFolder() /
                           inDrive.lexically_relative(*inDrive.begin()));
    return ResolveCase(Kernel::Get().Options().drivesFolder / drive / inDrive);
}

HANDLE CreateDiskFile(LPCSTR name, DWORD access, DWORD shareMode, DWORD disposition) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::filesystem::path path = HostPath(name);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    bool read = (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) != 0;
    bool write = (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)) != 0;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // What is only read must be a regular file: a read open of a pipe would wait for a writer
    // and a device such as /dev/zero never ends. Non-blocking, so that the open returns at once
    // and the type is checked below.
    if (!write)
        flags |= O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        DWORD error = ErrorFromErrno(errno);
        if (error == ERROR_FILE_NOT_FOUND && !std::filesystem::exists(path.parent_path()))
            error = ERROR_PATH_NOT_FOUND;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode) ||
        (!write && !S_ISREG(status.st_mode))) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!write)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ObjectManager& objects = Kernel::Get().Objects();
    auto* file = new DiskFile{fd};
    objects.Insert(file, &g_diskFileType);
    HANDLE handle = nullptr;
    NTSTATUS created = objects.CreateHandle(file, access, &handle);
    objects.Dereference(file); // the handle holds its own reference
    if (!NT_SUCCESS(created)) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool IsDiskFile(HANDLE handle) {
    return DiskFileDescriptor(handle) >= 0;
}

int DiskFileDescriptor(HANDLE handle) {
    ObjectManager& objects = Kernel::Get().Objects();
    PVOID object = nullptr;
    if (!NT_SUCCESS(objects.ReferenceByHandle(handle, &g_diskFileType, &object)))
        return -1;
    int fd = static_cast<DiskFile*>(object)->fd;
    objects.Dereference(object);
    return fd;
}

} // namespace vsp
