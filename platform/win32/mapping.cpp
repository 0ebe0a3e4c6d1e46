// File mappings over disk files, on host memory mappings.

#include "platform/win32/mapping.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/object_manager.h"
#include "platform/win32/disk_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/named_objects.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// View offsets must be multiples of 64 KiB.
constexpr DWORD kAllocationGranularity = 0x10000;
constexpr DWORD kErrorMappedAlignment = 1132;
constexpr DWORD kErrorInvalidAddress = 487;

// A mapping keeps its own descriptor, so that it outlives the file handle it was made from.
struct FileMapping {
    // fd is the duplicate taken in NewFileMappingHandle and is closed by DeleteFileMapping.
    int fd = -1;
    std::uint64_t size = 0;
    bool writable = false;
};

// Named as this type's delete routine in g_mappingType; closes the mapping's own descriptor and
// frees the record.
void DeleteFileMapping(PVOID object) {
    auto* mapping = static_cast<FileMapping*>(object);
    ::close(mapping->fd);
    delete mapping;
}

OBJECT_TYPE g_mappingType = {"Section", nullptr, DeleteFileMapping};

// The views of the process: base address -> length. Any thread maps and unmaps; the mutex
// guards the map.
std::mutex g_viewLock;
// The length is kept per base so UnmapViewOfFile can give munmap the length the view was mapped
// with.
std::map<const void*, size_t> g_views;

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return nullptr;
}

} // namespace

HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect,
                          DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
    // Mappings backed by the paging file are the shared memory of named_objects.cpp.
    if (hFile == INVALID_HANDLE_VALUE)
        return vsp::CreatePagingFileMapping(
            flProtect, static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32 | dwMaximumSizeLow, lpName);
    int fd = vsp::DiskFileDescriptor(hFile);
    if (fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    bool writable;
    // Only the low byte holds the page protection. PAGE_WRITECOPY counts as not writable because
    // copy-on-write views never write to the file.
    switch (flProtect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_WRITECOPY:
        writable = false;
        break;
    case PAGE_READWRITE:
        writable = true;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Fail(ERROR_INVALID_HANDLE);
    auto fileSize = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t size = static_cast<std::uint64_t>(dwMaximumSizeHigh) << 32 | dwMaximumSizeLow;
    // A size of 0 means the whole file: a 5000-byte file gives a 5000-byte mapping.
    if (size == 0)
        size = fileSize;
    if (size == 0)
        return Fail(ERROR_FILE_INVALID); // an empty file cannot be mapped
    // Growing the file needs write access. A read-only mapping larger than its file fails, and a
    // read-write one first extends the file, so views past the old end have bytes behind them.
    if (size > fileSize) {
        if (!writable)
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
            return Fail(ERROR_ACCESS_DENIED);
    }
    return vsp::NewFileMappingHandle(fd, size, writable);
}

HANDLE vsp::NewFileMappingHandle(int fd, std::uint64_t size, bool writable) {
    // The duplicate is close-on-exec and lets the mapping outlive its file handle; the caller
    // keeps ownership of fd.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return Fail(ERROR_TOO_MANY_OPEN_FILES);
    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    auto* mapping = new FileMapping{copy, size, writable};
    objects.Insert(mapping, &g_mappingType);
    HANDLE handle = nullptr;
    // Handles get full mapping access whatever was asked; MapViewOfFile checks writes against
    // `writable` instead.
    NTSTATUS created = objects.CreateHandle(mapping, FILE_MAP_ALL_ACCESS, &handle);
    objects.Dereference(mapping); // the handle holds its own reference
    if (!NT_SUCCESS(created))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    vsp::ObjectManager& objects = vsp::Kernel::Get().Objects();
    PVOID object = nullptr;
    if (!NT_SUCCESS(objects.ReferenceByHandle(hFileMappingObject, &g_mappingType, &object)))
        return Fail(ERROR_INVALID_HANDLE);
    // The fields are copied out so the reference can be dropped at once.
    FileMapping mapping = *static_cast<FileMapping*>(object);
    objects.Dereference(object);

    std::uint64_t offset = static_cast<std::uint64_t>(dwFileOffsetHigh) << 32 | dwFileOffsetLow;
    // For example, offset 0x20000 passes and 0x21000 fails.
    if (offset % kAllocationGranularity != 0)
        return Fail(kErrorMappedAlignment);
    // The view must lie inside the mapping. For a 0x30000-byte mapping at offset 0x20000, up to
    // 0x10000 bytes may be asked for, and 0 maps exactly those 0x10000.
    if (offset >= mapping.size || dwNumberOfBytesToMap > mapping.size - offset)
        return Fail(ERROR_ACCESS_DENIED);
    size_t length = dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap
                                              : static_cast<size_t>(mapping.size - offset);
    bool write = (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    // FILE_MAP_ALL_ACCESS holds the bit of FILE_MAP_COPY too: only FILE_MAP_COPY asked alone
    // means copy-on-write.
    bool copy = dwDesiredAccess == FILE_MAP_COPY;
    if (write && !copy && !mapping.writable)
        return Fail(ERROR_ACCESS_DENIED);
    // Copy-on-write views are writable, but MAP_PRIVATE keeps their writes out of the file, which
    // is why a read-only mapping allows them.
    int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
    int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    void* view = ::mmap(nullptr, length, protection, flags, mapping.fd, static_cast<off_t>(offset));
    if (view == MAP_FAILED)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    std::lock_guard lock(g_viewLock);
    // Recorded only after mmap succeeds, so failed views leave no entry.
    g_views[view] = length;
    SetLastError(ERROR_SUCCESS);
    return view;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    std::lock_guard lock(g_viewLock);
    auto found = g_views.find(lpBaseAddress);
    if (found == g_views.end()) {
        SetLastError(kErrorInvalidAddress);
        return FALSE;
    }
    ::munmap(const_cast<void*>(found->first), found->second);
    g_views.erase(found);
    return TRUE;
}
